/*
 * Lays a half-transparent veil with a text and a busy bar over its parent widget. It starts
 * hidden, and its owner shows and hides it. Since no layout of the parent manages it, it watches
 * the parent's resize events to keep the same size.
 */
#include "presentation/grid/loading_overlay.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

LoadingOverlay::LoadingOverlay(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  setObjectName(QStringLiteral("gridLoadingOverlay"));
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);  // busy
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  bar->setFixedHeight(6);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(label_, 0, Qt::AlignHCenter);
  layout->addWidget(bar, 0, Qt::AlignHCenter);
  layout->addStretch();
  // The parent must not be null: it is used here and on the next line. The filter reports later
  // resizes only, so the first size is set by hand.
  parent->installEventFilter(this);
  setGeometry(parent->rect());
  hide();
}

void LoadingOverlay::setConfig(const GridConfig& config) {
  config_ = config;
  label_->setText(config.texts.loading);
  setAccessibleName(config.texts.loading);
  QFont font = label_->font();
  font.setPixelSize(config.columnTextStyle.pointSize);
  font.setWeight(static_cast<QFont::Weight>(config.columnTextStyle.weight));
  label_->setFont(font);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, config.cellTextStyle.color);
  label_->setPalette(palette);
  update();
}

QString LoadingOverlay::text() const { return label_->text(); }

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  // The resize is only observed; passing it on lets the parent handle it as usual.
  return QWidget::eventFilter(watched, event);
}

void LoadingOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor veil = config_.gridBackground;
  // 170 of 255 is about two thirds opaque, so the rows stay faintly visible. Child widgets are
  // painted after this one, which keeps label and bar above the veil.
  veil.setAlpha(170);
  painter.fillRect(rect(), veil);
}
