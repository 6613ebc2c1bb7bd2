// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/drive_map_panel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/layer/afx_app.h"
#include "ui/ui_words.h"

namespace korvane::ui {

// Builds the drive map's panel as one column: summary text, cell grid, legend, and the speed curve
// beside the sweep bars. The constructor fixes the arrangement once, compact or large, and
// Refresh() then brings the model's current state into the widgets. Only the compact form has a
// summaryArea_, so a null pointer there tells the other methods that the panel is large. The model
// is kept by reference and has to outlive the panel.
DriveMapPanel::DriveMapPanel(const map::DriveMap& model, bool compact, QWidget* parent)
    : QWidget(parent), model_(model) {
  setFont(AfxDialogFont());
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setAccessibleName(Q(words::SummaryName()));
  grid_ = new MapGrid(model, this);
  legend_ = new MapLegend(model, grid_, !compact, this);
  curve_ = new SpeedCurve(model, this);
  curve_->setObjectName(QStringLiteral("curve"));
  // The curve fills its whole rectangle before drawing, so Qt need not erase beneath it.
  curve_->setAttribute(Qt::WA_OpaquePaintEvent);
  curve_->setAccessibleName(Q(words::CurveName()));
  bars_ = new SweepBars(model, this);
  bars_->setObjectName(QStringLiteral("sweep"));
  bars_->setAttribute(Qt::WA_OpaquePaintEvent);
  bars_->setAccessibleName(Q(words::SweepName()));

  auto* column = new QVBoxLayout(this);
  column_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact ? 4 : 8);
  if (compact) {
    // The page is small: the summary scrolls where it is long, the charts stay low.
    summaryArea_ = new QScrollArea(this);
    summaryArea_->setWidget(summary_);
    summaryArea_->setWidgetResizable(true);
    summaryArea_->setFrameShape(QFrame::NoFrame);
    summaryArea_->setFocusPolicy(Qt::NoFocus);
    summaryArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(summaryArea_);
    column->addWidget(grid_, 1);
    column->addWidget(legend_);
    // Side by side; the one there is nothing for yet gives its room to the other.
    auto* charts = new QHBoxLayout;
    charts->setSpacing(6);
    charts->addWidget(curve_, 3);
    charts->addWidget(bars_, 2);
    charts_ = charts;
    // Measured from the panel's font, so setFont() has to come first. With a line spacing of 16
    // the charts are 96 pixels high, and the grid alone takes spare height.
    curve_->setFixedHeight(QFontMetrics(font()).lineSpacing() * 6);
    bars_->setFixedHeight(QFontMetrics(font()).lineSpacing() * 6);
    column->addLayout(charts);
  } else {
    column->addWidget(summary_);
    column->addWidget(grid_, 3);
    column->addWidget(legend_);
    auto* charts = new QHBoxLayout;
    charts->setSpacing(12);
    charts->addWidget(curve_, 3);
    charts->addWidget(bars_, 2);
    charts_ = charts;
    column->addLayout(charts, 2);
  }
  Refresh();
}

void DriveMapPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FitSummary();
}

void DriveMapPanel::FitSummary() {
  if (summaryArea_ == nullptr) return;
  const int line = QFontMetrics(font()).lineSpacing();
  // Wrapped height depends on the width as well as the text, so both resizeEvent() and Refresh()
  // lead here.
  const int needed = summary_->heightForWidth(std::max(1, width() - 4));
  // With 16-pixel lines the limits are 32 and 116: a needed height of 20 gives 32, 70 gives 74,
  // and 200 gives 116 with scrolling.
  summaryArea_->setFixedHeight(std::clamp(needed + 4, 2 * line, 7 * line + 4));
}

void DriveMapPanel::Refresh() {
  const QString text = Q(map::Summary(model_));
  if (summary_->text() != text) summary_->setText(text);
  grid_->Refresh();
  // After the grid, because a compact legend takes its classes from the cells the grid has just
  // laid out.
  legend_->Refresh();
  // Both visibilities are settled before the stretch is chosen. isVisibleTo() is asked there
  // because isVisible() would be false while the panel itself is still hidden.
  curve_->setVisible(model_.HasSpeeds());
  bars_->setVisible(!model_.sweep().empty());
  // Charts not drawn yet leave their room to the map.
  if (summaryArea_ == nullptr)
    column_->setStretchFactor(charts_,
                              curve_->isVisibleTo(this) || bars_->isVisibleTo(this) ? 2 : 0);
  curve_->Refresh();
  bars_->Refresh();
  FitSummary();
}

}  // namespace korvane::ui
