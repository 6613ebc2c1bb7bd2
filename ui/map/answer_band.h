// SPDX-License-Identifier: GPL-3.0-or-later
// The answer after a run of the raw checks, in one band above the result list and the map:
// green, yellow or red, its words wrapped whole, and the report to save where there is one to
// send. Hidden until a run has ended.
#pragma once

#include <QFrame>
#include <functional>

#include "engine/map/answer.h"

class QLabel;
class QPushButton;

namespace korvane::ui {

class AnswerBand : public QFrame {
 public:
  explicit AnswerBand(QWidget* parent);
  // Shows `answer` (hides the band for an answer of no tone).
  void Show(const map::Answer& answer);
  void Clear();
  // What the band's button does: the map page's 保存报告.
  void SetSaveReport(std::function<void()> save) { save_ = std::move(save); }
  // Called when the band needs another height for its width (its words or its font changed):
  // the page places it again.
  void SetRelayout(std::function<void()> relayout) { relayout_ = std::move(relayout); }
  const map::Answer& answer() const { return answer_; }

  QLabel* headline() const { return headline_; }
  QLabel* advice() const { return advice_; }
  QPushButton* saveButton() const { return save_button_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;

 private:
  map::Answer answer_;
  QLabel* headline_;
  QLabel* advice_;
  QPushButton* save_button_;
  std::function<void()> save_;
  std::function<void()> relayout_;
};

}  // namespace korvane::ui
