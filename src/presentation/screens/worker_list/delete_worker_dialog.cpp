#include "presentation/screens/worker_list/delete_worker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeleteWorkerDialog::DeleteWorkerDialog(const QString& id, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("deleteWorkerDialog"));
  setWindowTitle(QStringLiteral("Delete Worker"));
  setAccessibleName(windowTitle());
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 12);
  auto* title = new QLabel(windowTitle(), this);
  title->setObjectName(QStringLiteral("deleteWorkerTitle"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  title->setFont(titleFont);
  layout->addWidget(title);
  question_ = new QLabel(QStringLiteral("Are you sure you want to delete worker ") + id + QStringLiteral("?"), this);
  question_->setObjectName(QStringLiteral("deleteWorkerQuestion"));
  question_->setTextFormat(Qt::PlainText);
  question_->setWordWrap(true);
  layout->addWidget(question_);
  setAccessibleDescription(question_->text());
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("deleteWorkerError"));
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #f44336;"));
  error_->hide();
  layout->addWidget(error_);
  layout->addSpacing(12);

  // "Cancel" before "Delete", whatever the platform's own button order.
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  delete_->setObjectName(QStringLiteral("deleteButton"));
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  delete_->setAccessibleName(QStringLiteral("Delete"));
  // Enter must not delete by accident: the safe choice is the default.
  cancel_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(delete_);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(delete_, &QPushButton::clicked, this, &DeleteWorkerDialog::deleteRequested);
}

void DeleteWorkerDialog::setBusy(bool busy) { delete_->setEnabled(!busy); }

void DeleteWorkerDialog::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}
