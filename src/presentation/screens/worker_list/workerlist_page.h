#pragma once
// The "Worker list" tab: the HiveOS worker credentials kept on this machine, one row each in
// stored order, with their passwords from the keyring. A right click deletes a credential (only
// the local record; HiveOS keeps the worker).

#include "domain/entities/worker_credentials.h"
#include "presentation/grid_page/grid_page.h"
#include "presentation/screens/worker_list/delete_worker_dialog.h"

#include <QList>

class WorkersRepository;

class WorkerlistPage : public GridPage {
  Q_OBJECT
 public:
  explicit WorkerlistPage(QWidget* parent = nullptr);

  const QList<WorkerCredentials>& credentials() const { return credentials_; }
  // The open deletion question, if any.
  DeleteWorkerDialog* deleteDialog() const { return qobject_cast<DeleteWorkerDialog*>(openDialogNow()); }

  // Reads the stored credentials and shows them; an unreadable list leaves the rows as they were.
  void _loadBlacklistData() { reload(); }

 private:
  static GridPageDescription describe(WorkerlistPage* self);
  static std::vector<GridColumn> _buildColumns();
  std::vector<GridRow> _buildRows() const;
  void _askToDelete(const GridSecondaryClick& click);
  QCoro::Task<void> _delete(QString id);

  WorkersRepository& repository_;
  QList<WorkerCredentials> credentials_;
};
