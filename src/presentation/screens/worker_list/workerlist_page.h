#pragma once
// The "Worker list" tab: the HiveOS worker credentials kept on this machine, one row each in
// stored order, with their passwords from the keyring. A right click deletes a credential (only
// the local record; HiveOS keeps the worker).

#include "domain/entities/worker_credentials.h"
#include "presentation/grid/grid_state_handle.h"
#include "presentation/screens/worker_list/delete_worker_dialog.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class DataGrid;
class QToolButton;
class WorkersRepository;
struct GridSecondaryClick;

class WorkerlistPage : public QWidget {
  Q_OBJECT
 public:
  explicit WorkerlistPage(QWidget* parent = nullptr);

  DataGrid* grid() const { return grid_; }
  QToolButton* refreshButton() const { return refresh_; }
  const QList<WorkerCredentials>& credentials() const { return credentials_; }
  GridStateHandle stateHandle() const { return handle_; }
  // The open deletion question, if any.
  DeleteWorkerDialog* deleteDialog() const { return dialog_; }

  // Reads the stored credentials and shows them; an unreadable list leaves the rows as they were.
  void _loadBlacklistData();

 private:
  static std::vector<GridColumn> _buildColumns();
  std::vector<GridRow> _buildRows() const;
  void _refreshGridRows();
  void _askToDelete(const GridSecondaryClick& click);
  QCoro::Task<void> _delete(QString id);
  void followTheme();

  WorkersRepository& repository_;
  QList<WorkerCredentials> credentials_;
  DataGrid* grid_ = nullptr;
  GridStateHandle handle_;
  QToolButton* refresh_ = nullptr;
  QPointer<DeleteWorkerDialog> dialog_;
};
