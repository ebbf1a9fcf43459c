#pragma once
// The ports an order forwards, edited as rows of a port and its type ("TCP" or "HTTP") with a
// delete button each, and "Add Port" under them. The editor works on its own copy of the list and
// hands the whole list on after every change.

#include "domain/entities/port_entry.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class PortForwarding : public QWidget {
  Q_OBJECT
 public:
  using OnChanged = std::function<void(const PortList&)>;
  PortForwarding(PortList ports, OnChanged onChanged, QWidget* parent = nullptr);

  const PortList& ports() const { return ports_; }
  // A list that differs from the last one given replaces the working list and redraws the rows;
  // the same entries leave it as it is.
  void setPorts(const PortList& ports);
  // Shows each row's messages; false when a row is not accepted.
  bool validate();

  // The editor's controls in the order Tab goes through them.
  QList<QWidget*> focusOrder() const;

  static QString portMessageFor(const QString& port);
  static QString typeMessageFor(const QString& type, const PortList& ports);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  QLineEdit* portEdit(int row) const { return rows_.at(std::size_t(row)).port; }
  QComboBox* typeBox(int row) const { return rows_.at(std::size_t(row)).type; }
  QToolButton* deleteButton(int row) const { return rows_.at(std::size_t(row)).remove; }
  QString portMessage(int row) const;
  QString typeMessage(int row) const;
  QPushButton* addButton() const { return add_; }

 private:
  struct Row {
    QWidget* widget;
    QLineEdit* port;
    QComboBox* type;
    QToolButton* remove;
    QLabel* portMessage;
    QLabel* typeMessage;
  };
  void redraw();
  void report();

  PortList ports_;
  PortList given_;
  OnChanged onChanged_;
  std::vector<Row> rows_;
  QVBoxLayout* rowsLayout_;
  QPushButton* add_;
};
