// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layer/afx_dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/layer/afx_app.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

UINT KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  UINT flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (buttons & Qt::XButton1) flags |= MK_XBUTTON1;
  if (buttons & Qt::XButton2) flags |= MK_XBUTTON2;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

// The widget of a dialog: turns its events into messages for the owning CDialog, then lets Qt
// do its default processing.
template <class Base>
class Surface : public Base {
 public:
  Surface(CWnd* owner, QWidget* parent) : Base(parent), owner_(owner) {
    this->setMouseTracking(true);
  }
  void Forget() { owner_ = nullptr; }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    Send(WM_MOUSEMOVE, e);
    Base::mouseMoveEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Send(WM_LBUTTONDOWN, e);
    Base::mousePressEvent(e);
  }
  void Send(UINT message, QMouseEvent* e) {
    if (owner_ == nullptr) return;
    AfxMessage msg;
    msg.message = message;
    msg.wParam = KeyFlags(e->buttons(), e->modifiers());
    const QPoint p = e->position().toPoint();
    msg.point = CPoint{p.x(), p.y()};
    owner_->Dispatch(msg);
  }
  CWnd* owner_;
};

class PopupSurface : public Surface<QDialog> {
 public:
  using Surface<QDialog>::Surface;

 protected:
  // Esc: the Cancel command. The close box and Alt+F4: the Close system command. Enter acts
  // only through a default button (the pages have none).
  void reject() override { Command(IDCANCEL); }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (owner_ == nullptr) return;
    AfxMessage msg;
    msg.message = WM_SYSCOMMAND;
    msg.wParam = SC_CLOSE;
    owner_->Dispatch(msg);
  }
  void Command(int id) {
    if (owner_ == nullptr) return;
    AfxMessage msg;
    msg.message = WM_COMMAND;
    msg.code = BN_CLICKED;
    msg.id = id;
    owner_->Dispatch(msg);
  }
};

// A text static. On one line, a text longer than the control shows its start and end with an
// ellipsis between, and the whole text as its tooltip (unless the static has a tooltip of its
// own); its text stays whole.
class StaticText : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* e) override {
    const QRect area = contentsRect();
    const bool elide =
        !wordWrap() && pixmap().isNull() && fontMetrics().horizontalAdvance(text()) > area.width();
    if (elide && (toolTip().isEmpty() || m_tipIsText)) {
      setToolTip(text());
      m_tipIsText = true;
    } else if (!elide && m_tipIsText) {
      setToolTip(QString());
      m_tipIsText = false;
    }
    if (!elide) {
      QLabel::paintEvent(e);
      return;
    }
    QPainter p(this);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.drawText(area, static_cast<int>(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }

 private:
  bool m_tipIsText = false;
};

// A check box as assistive technology sees it. Qt's own interface toggles the box without a
// click, so the page's handlers (which follow clicks: mouse, Space) would miss the change and
// its selection rules would not follow; here toggling and pressing are a click. Changes made by
// the program itself (setChecked) stay silent as before.
class AccessibleCheckBox : public QAccessibleWidget {
 public:
  explicit AccessibleCheckBox(QCheckBox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Box()->isChecked();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      QString name = widget()->accessibleName();
      if (name.isEmpty()) name = QString(Box()->text()).remove(QRegularExpression("&(?!&)"));
      return name;
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << toggleAction() << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (!widget()->isEnabled()) return;
    if (action == toggleAction() || action == pressAction())
      Box()->click();
    else
      QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == toggleAction() || action == pressAction()) return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(action);
  }

 private:
  QCheckBox* Box() const { return static_cast<QCheckBox*>(widget()); }
};

// Check boxes of dialogs carry this property; the factory answers for them only.
constexpr char kDialogCheckBox[] = "korvaneDialogCheckBox";

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QCheckBox") && object != nullptr &&
      object->property(kDialogCheckBox).toBool())
    return new AccessibleCheckBox(static_cast<QCheckBox*>(object));
  return nullptr;
}

// A list line wrapped to the list's width: at word boundaries where there are any, anywhere in a
// run too long for one line (a path, a hash).
class WrappedLine : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int width = TextWidth(option);
    QTextLayout layout(Text(index), option.font);
    return {width + 2 * kMargin, Lay(layout, width) + 2 * kPad};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    o.text.clear();  // the row's background, selection and focus: the style's; the text: ours
    const QWidget* view = o.widget;
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
    QTextLayout layout(Text(index), o.font);
    Lay(layout, o.rect.width() - 2 * kMargin);
    painter->save();
    const bool selected = (o.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (o.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    painter->setPen(o.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(o.rect.left() + kMargin, o.rect.top() + kPad));
    painter->restore();
  }

 private:
  static constexpr int kMargin = 3, kPad = 1;
  static QString Text(const QModelIndex& index) {
    return index.data(Qt::DisplayRole).toString().replace(QLatin1Char('\n'), QChar::LineSeparator);
  }
  int TextWidth(const QStyleOptionViewItem& option) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
    return std::max(1, width - 2 * kMargin);
  }
  static int Lay(QTextLayout& layout, int width) {
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1, width));
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
  }
};

// A list box whose lines are read whole (each wrapped to the list's width) and copied: Ctrl+C
// or the context menu's "复制" take the selected lines, or every line when none is selected.
class ListBox : public QListWidget {
 public:
  using QListWidget::QListWidget;

  void CopyLines() {
    QList<QListWidgetItem*> items = selectedItems();
    std::sort(items.begin(), items.end(),
              [this](QListWidgetItem* a, QListWidgetItem* b) { return row(a) < row(b); });
    QStringList lines;
    if (items.isEmpty())
      for (int i = 0; i < count(); ++i) lines << item(i)->text();
    else
      for (QListWidgetItem* i : items) lines << i->text();
    if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->matches(QKeySequence::Copy)) {
      CopyLines();
      e->accept();
      return;
    }
    QListWidget::keyPressEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu menu(this);
    QAction* copy = menu.addAction(QString::fromStdString(words::Copy()));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(count() > 0);
    connect(copy, &QAction::triggered, this, [this] { CopyLines(); });
    menu.exec(e->globalPos());
    e->accept();
  }
};

class ChildSurface : public Surface<QWidget> {
 public:
  using Surface<QWidget>::Surface;
};

void ForgetOwner(QWidget* w) {
  if (auto* p = dynamic_cast<PopupSurface*>(w)) p->Forget();
  if (auto* c = dynamic_cast<ChildSurface*>(w)) c->Forget();
}

int MulDiv(int a, int b, int c) {
  const long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : (n - c / 2) / c);
}

}  // namespace

CRect CDialog::MapDialogRect(const CRect& du) {
  const QSize base = AfxDialogBaseUnits();
  return CRect{MulDiv(du.left, base.width(), 4), MulDiv(du.top, base.height(), 8),
               MulDiv(du.right, base.width(), 4), MulDiv(du.bottom, base.height(), 8)};
}

const AFX_MSGMAP* CDialog::GetMessageMap() const {
  return GetThisMessageMap();
}
const AFX_MSGMAP* CDialog::GetThisMessageMap() {
  using ThisClass = CDialog;
  static const AFX_MSGMAP_ENTRY entries[] = {
      ON_BN_CLICKED(IDOK, OnOK) ON_BN_CLICKED(IDCANCEL, OnCancel){0, 0, 0, nullptr}};
  static const AFX_MSGMAP map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
  QWidget* w = m_hWnd.data();
  m_hWnd.clear();
  if (w != nullptr) {
    ForgetOwner(w);
    delete w;
  }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  CDialog* dlg = pDX->m_pDlgWnd;
  auto it = dlg->m_controls.find(id);
  if (it == dlg->m_controls.end() || it->second == &control) return;
  control.Attach(it->second->GetSafeHwnd(), id);
  it->second = &control;
}

CWnd* CDialog::GetDlgItem(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

CWnd* CDialog::GetTemplateItem(size_t index) const {
  return index < m_ownedControls.size() ? m_ownedControls[index].get() : nullptr;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  EndDialog(IDOK);
}
void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}
void CDialog::OnClose() {
  OnCancel();
}

void CDialog::ClearControls() {
  m_controls.clear();
  m_ownedControls.clear();
}

namespace {

QWidget* MakeButton(const res::ControlTemplate& c, const QString& text, QWidget* surface) {
  switch (c.style & res::BS_TYPEMASK) {
    case res::BS_AUTOCHECKBOX: {
      static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleFactory);
        return true;
      }();
      (void)factoryInstalled;
      // Marked before it has a parent or a text: either makes Qt look up (and keep) the
      // box's accessible interface at once, before the factory could know the box.
      auto* box = new QCheckBox;
      box->setProperty(kDialogCheckBox, true);
      box->setParent(surface);
      box->setText(text);
      return box;
    }
    case res::BS_GROUPBOX:
      return new QGroupBox(text, surface);
    default: {
      auto* b = new QPushButton(text, surface);
      const bool isDefault = (c.style & res::BS_TYPEMASK) == res::BS_DEFPUSHBUTTON;
      b->setAutoDefault(isDefault);
      b->setDefault(isDefault);
      return b;
    }
  }
}

QWidget* MakeStatic(const res::ControlTemplate& c, const QString& text, QWidget* surface,
                    QRect* geometry) {
  auto* label = new StaticText(surface);
  const uint32_t type = c.style & res::SS_TYPEMASK;
  if (type == res::SS_BITMAP || type == res::SS_ICON) {
    // Image statics take the size of their image, at the template's position.
    const QPixmap image = AfxLoadBitmap(c.imageId);
    if (!image.isNull()) {
      label->setPixmap(image);
      geometry->setSize(image.size());
    }
  } else {
    label->setText(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A static with room for two lines wraps; a one-line one elides what does not fit.
    label->setWordWrap(geometry->height() >= 2 * QFontMetrics(AfxDialogFont()).height());
  }
  return label;
}

// Thousandths, shown as a percent; empty until the first value.
QWidget* MakeProgressBar(QWidget* surface) {
  auto* bar = new QProgressBar(surface);
  bar->setRange(0, 1000);
  bar->setFormat(QStringLiteral("%p%"));
  bar->setTextVisible(true);
  bar->reset();
  return bar;
}

QWidget* MakeListBox(const res::ControlTemplate& c, QWidget* surface) {
  auto* list = new ListBox(surface);
  list->setVerticalScrollBarPolicy((c.style & res::WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
  // Long lines wrap: nothing to scroll sideways for, and a line is laid out again as the list
  // grows or shrinks.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setTextElideMode(Qt::ElideNone);
  list->setWordWrap(true);
  list->setResizeMode(QListView::Adjust);
  list->setItemDelegate(new WrappedLine(list));
  // Several lines may be selected, to copy them.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  if (!(c.style & res::WS_BORDER)) list->setFrameShape(QFrame::NoFrame);
  return list;
}

}  // namespace

bool CDialog::Build(QWidget* parentWidget) {
  const res::DialogTemplate* tmpl = res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
  if (tmpl == nullptr) return false;
  ClearControls();

  const bool child = (tmpl->style & res::WS_CHILD) != 0;
  QWidget* surface;
  if (child) {
    surface = new ChildSurface(this, parentWidget);
  } else {
    auto* popup = new PopupSurface(this, parentWidget);
    popup->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    // The templates hold the Chinese source; each caption goes through the catalog ("res").
    popup->setWindowTitle(QCoreApplication::translate("res", tmpl->caption));
    surface = popup;
  }
  surface->setFont(AfxDialogFont());
  const CRect size = MapDialogRect(CRect{0, 0, tmpl->cx, tmpl->cy});
  if (child)
    surface->resize(size.Width(), size.Height());
  else
    surface->setFixedSize(size.Width(), size.Height());
  surface->setVisible(false);
  m_hWnd = surface;
  m_nID = 0;

  for (const res::ControlTemplate& c : tmpl->controls) {
    const CRect r = MapDialogRect(CRect{c.x, c.y, c.x + c.cx, c.y + c.cy});
    QRect geometry(r.left, r.top, r.Width(), r.Height());
    const QString text = QCoreApplication::translate("res", c.text);
    const std::string cls = c.windowClass;
    QWidget* w = nullptr;
    if (cls == res::kButton) {
      w = MakeButton(c, text, surface);
      if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        const int id = c.id;
        QObject::connect(button, &QAbstractButton::clicked, surface, [this, id] {
          AfxMessage msg;
          msg.message = WM_COMMAND;
          msg.code = BN_CLICKED;
          msg.id = id;
          Dispatch(msg);
        });
      }
    } else if (cls == res::kStatic) {
      w = MakeStatic(c, text, surface, &geometry);
    } else if (cls == res::kListBox) {
      w = MakeListBox(c, surface);
    } else if (cls == res::kTabControl) {
      w = CreateTabControlWidget(surface, c.id, this);
    } else if (cls == res::kProgressBar) {
      w = MakeProgressBar(surface);
    }
    if (w == nullptr) continue;
    w->setGeometry(geometry);
    if (!(c.style & res::WS_TABSTOP) && w->focusPolicy() != Qt::NoFocus)
      w->setFocusPolicy(Qt::ClickFocus);
    w->setEnabled(!(c.style & res::WS_DISABLED));
    w->setVisible((c.style & res::WS_VISIBLE) != 0);
    w->setObjectName(QString::number(c.id));
    w->setProperty("korvaneId", c.id);

    auto wnd = cls == res::kTabControl ? std::unique_ptr<CWnd>(new CTabCtrl)
               : cls == res::kListBox  ? std::unique_ptr<CWnd>(new CListBox)
                                       : std::make_unique<CWnd>();
    wnd->Attach(w, c.id);
    if (c.id != IDC_STATIC && m_controls.find(c.id) == m_controls.end())
      m_controls[c.id] = wnd.get();
    m_ownedControls.push_back(std::move(wnd));
  }
  return true;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
  QWidget* parentWidget = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
  if (!Build(parentWidget)) return FALSE;
  m_bEndRequested = false;
  OnInitDialog();
  const res::DialogTemplate* tmpl = res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
  if (m_hWnd && (tmpl->style & res::WS_VISIBLE)) m_hWnd->show();
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (QWidget* old = m_hWnd.data()) {
    m_hWnd.clear();
    ForgetOwner(old);
    delete old;
  }
  QWidget* parentWidget = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
  if (parentWidget == nullptr && AfxGetMainWnd() != this && AfxGetMainWnd() != nullptr)
    parentWidget = AfxGetMainWnd()->GetSafeHwnd();
  if (!Build(parentWidget ? parentWidget->window() : nullptr)) return -1;
  m_bEndRequested = false;
  m_nModalResult = -1;
  OnInitDialog();
  auto* dialog = qobject_cast<QDialog*>(m_hWnd.data());
  if (dialog == nullptr) return -1;
  if (!m_bEndRequested) {
    dialog->setModal(true);
    m_bInModalLoop = true;
    dialog->exec();
    m_bInModalLoop = false;
  }
  dialog->hide();
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  RunOnInterfaceThread([this, nResult] {
    m_nModalResult = nResult;
    m_bEndRequested = true;
    if (auto* dialog = qobject_cast<QDialog*>(m_hWnd.data())) {
      if (m_bInModalLoop)
        dialog->done(nResult);
      else
        dialog->hide();
    }
  });
}

BOOL CDialog::DestroyWindow() {
  return RunOnInterfaceThread([this]() -> BOOL {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return FALSE;
    if (m_bInModalLoop || qobject_cast<QDialog*>(w) != nullptr) {
      // A dialog in its modal loop: the loop ends; the window goes with the object.
      EndDialog(-1);
      return TRUE;
    }
    ForgetOwner(w);
    return CWnd::DestroyWindow();
  });
}

}  // namespace korvane::ui
