#pragma once
// One desktop window per configuration folder. The first start holds a lock file in the folder
// and answers on a local socket named after the folder's real path; a later start with the same
// folder asks it to bring its window forward and ends. The command line takes no part: it may
// run beside the window.

#include "infrastructure/storage/inter_process_lock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    First,     // this process shows the window (also when no other start could be told apart)
    Told,      // the running window was brought forward: this start ends with 0
    NoAnswer,  // a running process holds the folder but does not answer (see problem())
  };

  explicit SingleInstance(QString configDir, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the folder for this process, or tells the one that has it.
  Role claim();
  QString problem() const { return problem_; }

  // The socket a folder's window answers on: in the user's private runtime folder, named after a
  // hash of the folder's real path (socket paths must be short). Empty when there is none.
  static QString socketPathFor(const QString& canonicalFolder);
  // The window other starts bring forward, once it is up; one asked for before then is
  // brought forward now.
  void setWindow(QWidget* window);
  // Brings a window forward: shown, un-minimised, raised and activated.
  static void bringForward(QWidget* window);

 private:
  bool tellRunning();
  void listen();
  void answer(QLocalSocket* socket);

  QString folder_;
  QString socketPath_;
  std::unique_ptr<InterProcessLock> lock_;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
  bool wantedEarly_ = false;  // asked for before the window was up
  QString problem_;
};
