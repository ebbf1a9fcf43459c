#pragma once

#include <QWidget>

// Stands in for a page that is not there yet.
class ComingSoonPage : public QWidget {
  Q_OBJECT
 public:
  explicit ComingSoonPage(QWidget* parent = nullptr);
};
