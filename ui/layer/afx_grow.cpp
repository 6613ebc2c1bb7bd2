// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layer/afx_grow.h"

#include <QEvent>
#include <algorithm>

namespace korvane::ui {

// The page is parent and watched object at once: Qt deletes this helper with the page.
AfxGrowth::AfxGrowth(QWidget* page) : QObject(page), page_(page), start_(page->size()) {
  page->installEventFilter(this);
}

void AfxGrowth::Follow(QWidget* control, unsigned edges) {
  if (control == nullptr) return;
  controls_.push_back({control, control->geometry(), edges});
}

// With a start width of 400 and a page now 500 wide, dw is 100: kRight alone turns left 10, right
// 59 into 10 to 159, kLeft | kRight into 110 to 159.
QRect AfxGrowth::Placed(QWidget* control) const {
  for (const Control& c : controls_) {
    if (c.widget != control) continue;
    if (!page_) return c.start;
    // Never smaller than the template made it.
    const int dw = std::max(0, page_->width() - start_.width());
    const int dh = std::max(0, page_->height() - start_.height());
    QRect r = c.start;
    // setLeft moves only the left edge and keeps the right one, so each edge shifts independently.
    r.setLeft(r.left() + ((c.edges & kLeft) ? dw : 0));
    r.setRight(r.right() + ((c.edges & kRight) ? dw : 0));
    r.setTop(r.top() + ((c.edges & kTop) ? dh : 0));
    r.setBottom(r.bottom() + ((c.edges & kBottom) ? dh : 0));
    return r;
  }
  return control != nullptr ? control->geometry() : QRect();
}

// Widgets already deleted are skipped here and in Place.
void AfxGrowth::Rebase() {
  if (page_) start_ = page_->size();
  for (Control& c : controls_)
    if (c.widget) c.start = c.widget->geometry();
}

void AfxGrowth::Place() {
  for (const Control& c : controls_)
    if (c.widget) c.widget->setGeometry(Placed(c.widget));
  if (after_) after_();
}

bool AfxGrowth::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Resize) Place();
  // False lets the page go on to handle its own resize.
  return false;
}

}  // namespace korvane::ui
