#pragma once
// The "Flash bid" tab: the spot-auction grid filling the page.

#include <QWidget>
#include <functional>

class FlashbidServersScreen;

class FlashbidScreen : public QWidget {
  Q_OBJECT
 public:
  explicit FlashbidScreen(QWidget* parent = nullptr);

  FlashbidServersScreen* serversScreen() const { return servers_; }
  // The grid's reload, as the grid handed it over.
  void refresh() const;

 private:
  FlashbidServersScreen* servers_ = nullptr;
  std::function<void()> refresh_;
};
