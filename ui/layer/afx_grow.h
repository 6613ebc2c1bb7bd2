// SPDX-License-Identifier: GPL-3.0-or-later
// Pages built from a template at fixed positions, made to grow: each control keeps its place at
// the template's size, and follows the page's right or bottom edge with those of its own edges
// it is told to, as the page grows past it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

namespace korvane::ui {

class AfxGrowth : public QObject {
 public:
  // Which of a control's edges follow the page's growth: kRight alone widens it, kLeft | kRight
  // moves it along; likewise kTop and kBottom downwards.
  enum Edge : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

  // Watches `page`; its size now is the starting size.
  explicit AfxGrowth(QWidget* page);
  // `control`'s geometry now is its place at the starting size.
  void Follow(QWidget* control, unsigned edges);
  // Its place at the page's size now (its starting place when it is not followed).
  QRect Placed(QWidget* control) const;
  // Called after every placing, for what the page places itself.
  void SetAfter(std::function<void()> after) { after_ = std::move(after); }
  // The page's size now is the starting size, and each control's place now its starting place:
  // for a page its owner has fitted to its room before it could grow.
  void Rebase();
  // Places every control for the page's size now.
  void Place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Control {
    QPointer<QWidget> widget;
    QRect start;
    unsigned edges;
  };
  QPointer<QWidget> page_;
  QSize start_;
  std::vector<Control> controls_;
  std::function<void()> after_;
};

}  // namespace korvane::ui
