#include "presentation/screens/gpu_tab/rig_plot.h"
#include "domain/fields/server_fields.h"

#include "foundation/number_pattern.h"
#include "domain/plots/rig_points.h"
#include "presentation/elements/tooltip_text.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/styles/chart_style.h"

#include <QChart>
#include <QCursor>
#include <QGuiApplication>
#include <QLegend>
#include <QLineSeries>
#include <QOpenGLContext>
#include <QScatterSeries>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace {

const QColor kRigColour(33, 150, 243);
const text_forms::NumberPattern kUsd(QStringLiteral("#,###.##"));
const text_forms::NumberPattern kWhole(QStringLiteral("#,###"));
// Past this many points drawing each marker on its own is slow; OpenGL draws them at once.
constexpr int kOpenGlFrom = 5000;

// The value as sent, before the grid rounds it to its pattern: small prices keep their digits.
GridValue exactCell(const GridStore& store, int column, std::uint32_t row) {
  if (column < 0) return {};
  const GridColumnData& data = store.data(column);
  return data.exactValueOfEntry(data.id(row));
}

bool openGlDrawing() {
  // The offscreen and minimal platforms draw no OpenGL, and a grab of the window would miss it.
  static const bool available = [] {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    QOpenGLContext context;
    return context.create();
  }();
  return available;
}

QString usd(double value) { return QStringLiteral("$") + kUsd.format(value); }

QString title(int points) {
  const QString servers = points == 1 ? QStringLiteral("1 server") : kWhole.format(points) + QStringLiteral(" servers");
  return QStringLiteral("Price and mining revenue per GPU, USD a day (%1)").arg(servers);
}

}  // namespace

RigPlot::RigPlot(DataGrid* servers, QWidget* parent) : QChartView(new QChart, parent), servers_(servers) {
  setObjectName(QStringLiteral("rigPlot"));
  setAccessibleName(QStringLiteral("Price and mining revenue per GPU"));
  setRenderHint(QPainter::Antialiasing);
  setMinimumHeight(180);

  QChart* plot = chart();
  plot->setTitle(title(0));
  rigs_ = new QScatterSeries(plot);
  rigs_->setName(QStringLiteral("Servers"));
  rigs_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  rigs_->setMarkerSize(7);
  breakEven_ = new QLineSeries(plot);
  breakEven_->setName(QStringLiteral("Revenue = price"));
  plot->addSeries(breakEven_);
  plot->addSeries(rigs_);
  priceAxis_ = new QValueAxis(plot);
  priceAxis_->setTitleText(QStringLiteral("Price per GPU (on demand), $"));
  priceAxis_->setLabelFormat(QStringLiteral("%.2f"));
  revenueAxis_ = new QValueAxis(plot);
  revenueAxis_->setTitleText(QStringLiteral("Mining revenue per GPU, $"));
  revenueAxis_->setLabelFormat(QStringLiteral("%.2f"));
  plot->addAxis(priceAxis_, Qt::AlignBottom);
  plot->addAxis(revenueAxis_, Qt::AlignLeft);
  for (QXYSeries* series : {static_cast<QXYSeries*>(rigs_), static_cast<QXYSeries*>(breakEven_)}) {
    series->attachAxis(priceAxis_);
    series->attachAxis(revenueAxis_);
  }
  plot->legend()->setAlignment(Qt::AlignBottom);
  connect(rigs_, &QScatterSeries::hovered, this, &RigPlot::onHovered);

  redraw_ = new QTimer(this);
  redraw_->setSingleShot(true);
  redraw_->setInterval(kRedrawDelayMs);
  connect(redraw_, &QTimer::timeout, this, &RigPlot::refresh);
  // Filtering, sorting and every reload of the feed end in a new set of shown rows.
  if (servers_) connect(servers_->model(), &QAbstractItemModel::modelReset, this, &RigPlot::schedule);
}

void RigPlot::showEvent(QShowEvent* event) {
  QChartView::showEvent(event);
  if (stale_) schedule();
}

void RigPlot::schedule() {
  stale_ = true;
  // A hidden plot draws when it is shown again.
  if (isVisible()) redraw_->start();
}

void RigPlot::refresh() {
  redraw_->stop();
  stale_ = false;
  points_.clear();
  pointRows_.clear();
  if (servers_) {
    const GridTableModel* model = servers_->model();
    const GridStore& store = model->store();
    const int price = store.columnIndex(server_fields::kOnDemandOrmix);
    const int pricePerGpu = store.columnIndex(server_fields::kOnDemandOrmixUsdGpu);
    const int revenue = store.columnIndex(server_fields::kGpuCoinRevenue);
    const int coin = store.columnIndex(server_fields::kGpuCoin);
    const int gpus = store.columnIndex(server_fields::kGpuArray);
    const std::vector<std::uint32_t>& shown = model->shownRows();
    points_.reserve(static_cast<qsizetype>(shown.size()));
    pointRows_.reserve(shown.size());
    // Many servers share a GPU list: count each distinct one once.
    std::vector<int> gpusById;
    auto gpuCount = [&](std::uint32_t row) {
      if (gpus < 0) return 0;
      const GridColumnData& data = store.data(gpus);
      const std::uint32_t id = data.id(row);
      if (id >= gpusById.size()) gpusById.resize(id + 1, -1);
      if (gpusById[id] < 0) gpusById[id] = rig_points::gpuCount(data.exactValueOfEntry(id));
      return gpusById[id];
    };
    for (const std::uint32_t row : shown) {
      const rig_points::Cells cells{exactCell(store, price, row), exactCell(store, pricePerGpu, row),
                                    exactCell(store, revenue, row), exactCell(store, coin, row), gpuCount(row)};
      if (const auto point = rig_points::point(cells)) {
        points_.append(*point);
        pointRows_.push_back(row);
      }
    }
  }

  // Both axes start at 0 (or below, should a value ever be negative), so the break-even line
  // runs from the corner.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const QPointF& p : points_) {
    minX = std::min(minX, p.x());
    minY = std::min(minY, p.y());
    maxX = std::max(maxX, p.x());
    maxY = std::max(maxY, p.y());
  }
  if (maxX <= minX) maxX = minX + 1;
  if (maxY <= minY) maxY = minY + 1;
  priceAxis_->setRange(minX, maxX * 1.05);
  revenueAxis_->setRange(minY, maxY * 1.05);
  priceAxis_->applyNiceNumbers();
  revenueAxis_->applyNiceNumbers();
  const double diagonal = std::min(priceAxis_->max(), revenueAxis_->max());
  breakEven_->replace(QList<QPointF>{{0, 0}, {diagonal, diagonal}});

  rigs_->setUseOpenGL(points_.size() >= kOpenGlFrom && openGlDrawing());
  // Without OpenGL, smoothing tens of thousands of markers costs more than it shows.
  setRenderHint(QPainter::Antialiasing, points_.size() < kOpenGlFrom);
  rigs_->replace(points_);  // one change for all the points, not one per point
  chart()->setTitle(title(pointCount()));
}

int RigPlot::nearestPoint(const QPointF& point) const {
  int best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < points_.size(); ++i) {
    const double dx = points_[i].x() - point.x();
    const double dy = points_[i].y() - point.y();
    const double distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

QString RigPlot::hoverText(const QPointF& point) const {
  const int index = nearestPoint(point);
  if (index < 0 || !servers_) return {};
  const GridStore& store = servers_->model()->store();
  const std::uint32_t row = pointRows_[static_cast<std::size_t>(index)];
  if (row >= store.rowCount()) return {};  // the feed changed; the redraw is on its way
  const QString rig = store.value(row, server_fields::kRigId).textForm();
  const QString gpu = store.value(row, QStringLiteral("gpu")).textForm();
  const QPointF& p = points_[index];
  QString text = QStringLiteral("Rig ") + rig;
  if (!gpu.isEmpty()) text += QStringLiteral(" \u2014 ") + gpu;
  text += QStringLiteral("\nPrice per GPU: ") + usd(p.x()) + QStringLiteral(" a day");
  text += QStringLiteral("\nMining revenue per GPU: ") + usd(p.y()) + QStringLiteral(" a day");
  return text;
}

void RigPlot::onHovered(const QPointF& point, bool state) {
  if (!state) {
    shownHoverText_.clear();
    QToolTip::hideText();
    return;
  }
  // The rig id and GPU name are the marketplace's texts: never drawn as markup.
  shownHoverText_ = tooltip_text::plain(hoverText(point));
  QToolTip::showText(QCursor::pos(), shownHoverText_, this);
}

void RigPlot::applyTheme(bool isDark, const QColor& background) {
  chart_style::apply(this, isDark, background);
  rigs_->setColor(kRigColour);
  rigs_->setBorderColor(kRigColour);
  QPen line(isDark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 140));
  line.setStyle(Qt::DashLine);
  line.setWidthF(1.2);
  breakEven_->setPen(line);
}
