#include "presentation/screens/worker_list/workerlist_page.h"
#include "domain/fields/worker_fields.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "presentation/screens/worker_list/delete_worker_dialog.h"
#include "domain/columns/worker_columns.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWorkerList, "brimvale.workers.list")

GridPageDescription WorkerlistPage::describe(WorkerlistPage* self) {
  GridPageDescription d;
  d.gridName = QStringLiteral("workerlistGrid");
  d.columns = _buildColumns();
  d.columnFilter = false;
  d.read = [self] {
    self->credentials_ = self->repository_.getSavedCredentials();
    return self->_buildRows();
  };
  d.log = lcWorkerList;
  // The failure never shows a password (see WorkerCredentials::describe).
  d.reloadFailure = QStringLiteral("unreadable worker credentials: ");
  d.failureSubject = QStringLiteral("The saved workers could not be read");
  // Single-row mode: a click moves the current cell and does nothing else.
  d.secondaryClick = [self](const GridSecondaryClick& click) { self->_askToDelete(click); };
  d.refreshTip = QStringLiteral("Refresh Worklist");
  d.refreshName = QStringLiteral("refreshWorklistButton");
  d.gridMargins = QMargins(8, 8, 8, 8);
  return d;
}

WorkerlistPage::WorkerlistPage(QWidget* parent)
    : GridPage(describe(this), parent), repository_(ServiceRegistry::instance().get<WorkersRepository>()) {
  setObjectName(QStringLiteral("workerlistPage"));
  start();
}

std::vector<GridColumn> WorkerlistPage::_buildColumns() { return worker_columns::all(); }

std::vector<GridRow> WorkerlistPage::_buildRows() const { return worker_columns::rows(credentials_); }

void WorkerlistPage::_askToDelete(const GridSecondaryClick& click) {
  const GridValue* value = click.row.find(worker_fields::kId);
  if (!value || value->isNull() || value->textForm().isEmpty()) return;
  const QString id = value->textForm();
  auto* dialog = openDialog<DeleteWorkerDialog>(id, this);  // one question at a time
  if (!dialog) return;
  connect(dialog, &DeleteWorkerDialog::deleteRequested, this, [this, id] { _delete(id); });
  dialog->raise();
  dialog->activateWindow();
}

QCoro::Task<void> WorkerlistPage::_delete(QString id) {
  QPointer<WorkerlistPage> self(this);
  QPointer<DeleteWorkerDialog> dialog(deleteDialog());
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
