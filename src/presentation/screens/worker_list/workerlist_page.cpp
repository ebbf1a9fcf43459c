#include "presentation/screens/worker_list/workerlist_page.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "presentation/styles/grid_style.h"
#include "presentation/elements/icons.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/worker_list/delete_worker_dialog.h"
#include "domain/columns/worker_columns.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWorkerList, "brimvale.workers.list")

namespace {
const QString kId = QStringLiteral("id");
}  // namespace

WorkerlistPage::WorkerlistPage(QWidget* parent)
    : QWidget(parent), repository_(ServiceRegistry::instance().get<WorkersRepository>()) {
  setObjectName(QStringLiteral("workerlistPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 4, 8, 0);
  bar->addStretch(1);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("refreshWorklistButton"));
  refresh_->setToolTip(QStringLiteral("Refresh Worklist"));
  refresh_->setAccessibleName(refresh_->toolTip());
  refresh_->setAutoRaise(true);
  refresh_->setIconSize(QSize(24, 24));
  refresh_->setCursor(Qt::PointingHandCursor);
  bar->addWidget(refresh_);
  layout->addLayout(bar);

  // Before the grid reports that it is loaded, its first rows are built from this read.
  _loadBlacklistData();

  DataGridHandlers handlers;
  QPointer<WorkerlistPage> self(this);
  handlers.onLoaded = [self](GridStateHandle handle) {
    if (!self) return;
    self->handle_ = handle;
    handle.setShowColumnFilter(false);
  };
  handlers.onRowSecondaryTap = [self](const GridSecondaryClick& click) {
    if (self) self->_askToDelete(click);
  };
  // Single-row mode: a click moves the current cell and does nothing else.
  grid_ = new DataGrid(_buildColumns(), _buildRows(), getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Single,
                       std::move(handlers), this);
  grid_->setObjectName(QStringLiteral("workerlistGrid"));
  auto* body = new QVBoxLayout();
  body->setContentsMargins(8, 8, 8, 8);
  body->addWidget(grid_);
  layout->addLayout(body, 1);

  connect(refresh_, &QToolButton::clicked, this, &WorkerlistPage::_loadBlacklistData);
  theme_follow::follow(this, [this] { followTheme(); });
}

std::vector<GridColumn> WorkerlistPage::_buildColumns() { return worker_columns::all(); }

std::vector<GridRow> WorkerlistPage::_buildRows() const { return worker_columns::rows(credentials_); }

void WorkerlistPage::_loadBlacklistData() {
  try {
    credentials_ = repository_.getSavedCredentials();
  } catch (const std::exception& e) {
    // The message never shows a password (see WorkerCredentials::describe).
    qCDebug(lcWorkerList) << "unreadable worker credentials:" << e.what();
    return;
  }
  if (handle_.isValid()) _refreshGridRows();
}

void WorkerlistPage::_refreshGridRows() {
  handle_.clearRows();
  handle_.appendRows(_buildRows());
  handle_.resetCurrentState();
}

void WorkerlistPage::_askToDelete(const GridSecondaryClick& click) {
  const GridValue* value = click.row.find(kId);
  if (!value || value->isNull() || value->textForm().isEmpty()) return;
  if (dialog_) return;  // one question at a time
  const QString id = value->textForm();
  auto* dialog = new DeleteWorkerDialog(id, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog_ = dialog;
  connect(dialog, &DeleteWorkerDialog::deleteRequested, this, [this, id] { _delete(id); });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

QCoro::Task<void> WorkerlistPage::_delete(QString id) {
  QPointer<WorkerlistPage> self(this);
  QPointer<DeleteWorkerDialog> dialog(dialog_);
  if (dialog) {
    dialog->setBusy(true);
    dialog->showError({});
  }
  QString failure;
  try {
    co_await repository_.deleteCredentialById(id);
  } catch (const AppException& e) {
    failure = e.toString();
  } catch (const std::exception& e) {
    failure = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    // Nothing is reloaded; the dialog stays so the user sees why and can cancel.
    qCDebug(lcWorkerList).noquote() << failure;
    if (dialog) {
      dialog->showError(failure);
      dialog->setBusy(false);
    }
    co_return;
  }
  _loadBlacklistData();
  if (dialog) dialog->accept();
}

void WorkerlistPage::followTheme() {
  const bool dark = theme_follow::isDark(this);
  refresh_->setIcon(icons::refresh(app_theme::foreground(dark)));
  if (grid_ && grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
}
