// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/answer_band.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/layer/afx_app.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Shows one answer as a coloured band with a headline, optional advice and an optional save
// button. Show stores the answer, hides the band when the tone is kNone, and otherwise sets
// colours, words and visibility before asking for new geometry. Since the labels wrap, the height
// depends on the width, so event compares the two after layout and font changes and calls
// relayout_ when the owner has to place the band again.
struct Colours {
  const char* fill;
  const char* edge;
};

Colours ColoursOf(map::Answer::Tone tone) {
  switch (tone) {
    case map::Answer::Tone::kGood:
      return {"#dcf2dc", "#3c8c3c"};
    case map::Answer::Tone::kWarn:
      return {"#fff2c2", "#b08800"};
    case map::Answer::Tone::kBad:
      return {"#fadada", "#b83030"};
    // Leaves the switch so that kNone shares the fallback below with a value outside the
    // enumerators.
    case map::Answer::Tone::kNone:
      break;
  }
  return {"transparent", "transparent"};
}

QLabel* WrappedLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  // Markup characters in an answer are shown as they are, not interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The text colour is fixed because the fills are light whatever the desktop theme is.
  label->setStyleSheet(QStringLiteral("color: #1a1a1a; background: transparent; border: none"));
  return label;
}

}  // namespace

AnswerBand::AnswerBand(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("answer"));
  setAccessibleName(QString::fromStdString(words::AnswerName()));
  setFont(AfxDialogFont());
  headline_ = WrappedLabel(this, "answerHeadline");
  // Only the weight set: size and family follow the band's.
  QFont bold;
  bold.setBold(true);
  headline_->setFont(bold);
  advice_ = WrappedLabel(this, "answerAdvice");
  save_button_ = new QPushButton(QString::fromStdString(words::SaveReport()), this);
  save_button_->setObjectName(QStringLiteral("answerSaveReport"));
  // save_ is looked up at the click, so it may be set after construction; until then a click does
  // nothing.
  QObject::connect(save_button_, &QPushButton::clicked, this, [this] {
    if (save_) save_();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(2);
  column->addWidget(headline_);
  column->addWidget(advice_);
  // In the column itself: a nested layout would keep its height from before the button showed.
  column->addWidget(save_button_, 0, Qt::AlignLeft);
  hide();
}

void AnswerBand::Show(const map::Answer& answer) {
  answer_ = answer;
  if (answer.tone == map::Answer::Tone::kNone) {
    hide();
    return;
  }
  const Colours c = ColoursOf(answer.tone);
  // The selector matches the object name set in the constructor, which keeps the fill and border
  // off the child button.
  setStyleSheet(
      QStringLiteral("#answer { background: %1; border: 1px solid %2; border-radius: 3px }")
          .arg(QLatin1String(c.fill), QLatin1String(c.edge)));
  headline_->setText(QString::fromStdString(answer.headline));
  advice_->setText(QString::fromStdString(answer.advice));
  advice_->setVisible(!answer.advice.empty());
  save_button_->setVisible(answer.action == map::Answer::Action::kSaveReport);
  // Heights for a width are kept until told: the new words need their own, in the fonts the
  // style gives them.
  ensurePolished();
  layout()->invalidate();
  show();
  updateGeometry();
}

void AnswerBand::Clear() {
  Show({});
}

bool AnswerBand::event(QEvent* e) {
  const bool done = QFrame::event(e);
  // The height test ends the cycle: a band 40 high that needs 58 calls relayout_, and once placed
  // at 58 later requests pass quietly.
  if ((e->type() == QEvent::LayoutRequest || e->type() == QEvent::FontChange) && relayout_ &&
      !isHidden() && height() != heightForWidth(width()))
    relayout_();
  return done;
}

int AnswerBand::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

QSize AnswerBand::sizeHint() const {
  const QSize hint = QFrame::sizeHint();
  return {hint.width(), heightForWidth(hint.width())};
}

}  // namespace korvane::ui
