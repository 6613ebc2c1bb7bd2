// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs built from Korvane's templates: controls created with their ids, texts, styles and
// positions (dialog units converted with the dialog font's base units), in template order, which
// is also the tab order.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "res/templates.h"
#include "ui/layer/afx_wnd.h"

namespace korvane::ui {

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
};

// Binds `control` to the dialog's control `id`: GetDlgItem(id) gives `control` from then on.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // A modeless window from `nIDTemplate` as a child of `pParentWnd` (a child template) or as a
  // window of its own. Runs OnInitDialog before it returns.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  // Creates the window, runs OnInitDialog, then the modal loop until EndDialog (or DestroyWindow).
  // The window stays (hidden) until the object goes or DestroyWindow is called outside the loop.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);
  bool InModalLoop() const { return m_bInModalLoop; }

  BOOL DestroyWindow() override;
  CWnd* GetDlgItem(int id) const override;
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // Dialog units to pixels, rounding as the platform does.
  static CRect MapDialogRect(const CRect& dialogUnits);

  UINT TemplateId() const { return m_nIDTemplate; }
  // The control made from entry `index` of the template (controls without an id included).
  CWnd* GetTemplateItem(size_t index) const;

 protected:
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual void OnOK();
  virtual void OnCancel();
  void OnClose() override;

  DECLARE_MESSAGE_MAP()

 private:
  friend void DDX_Control(CDataExchange*, int, CWnd&);
  bool Build(QWidget* parentWidget);
  void ClearControls();

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  std::vector<std::unique_ptr<CWnd>> m_ownedControls;
  std::map<int, CWnd*> m_controls;
  bool m_bInModalLoop = false;
  bool m_bEndRequested = false;
  int m_nModalResult = -1;
};

}  // namespace korvane::ui
