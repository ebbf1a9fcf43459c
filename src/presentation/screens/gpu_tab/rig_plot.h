#pragma once
// The scatter of the plots panel: one point per server row the servers grid shows after its
// filters, on-demand price per GPU against mining revenue per GPU, with the line where the two
// are equal. It follows the grid's filter, sort and reloads, a short pause after the last
// change; hovering a point names the rig.

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <cstdint>
#include <vector>

class DataGrid;
class QLineSeries;
class QScatterSeries;
class QTimer;
class QValueAxis;

class RigPlot : public QChartView {
  Q_OBJECT
 public:
  // Quick changes of the filter, and a feed arriving in pieces, make one redraw.
  static constexpr int kRedrawDelayMs = 150;

  explicit RigPlot(DataGrid* servers, QWidget* parent = nullptr);

  // Redraws from the grid now, without the pause.
  void refresh();
  void applyTheme(bool isDark, const QColor& background);

  int pointCount() const { return static_cast<int>(pointRows_.size()); }
  QScatterSeries* series() const { return rigs_; }
  // What hovering near `point` shows: the nearest point's rig id and GPU, its price and revenue.
  QString hoverText(const QPointF& point) const;
  // The tooltip handed to Qt last by hovering (hoverText, kept from being read as markup);
  // empty once the pointer left the point.
  QString shownHoverText() const { return shownHoverText_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void schedule();
  void onHovered(const QPointF& point, bool state);
  int nearestPoint(const QPointF& point) const;

  QPointer<DataGrid> servers_;
  QScatterSeries* rigs_ = nullptr;
  QLineSeries* breakEven_ = nullptr;
  QValueAxis* priceAxis_ = nullptr;
  QValueAxis* revenueAxis_ = nullptr;
  QTimer* redraw_ = nullptr;
  QList<QPointF> points_;
  std::vector<std::uint32_t> pointRows_;  // the grid's store row of each point
  bool stale_ = true;
  QString shownHoverText_;
};
