// SPDX-License-Identifier: GPL-3.0-or-later
// The drive-map page ("磁盘图"): the picture of the drive as the checks fill it, a larger view of
// it in a window of its own, and the saved report. The workers post into its feed; the page
// takes what they posted in batches, several times a second, and redraws.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/map/answer.h"
#include "engine/map/drive_map.h"
#include "engine/map/map_feed.h"
#include "ui/layer/afx_dialog.h"
#include "ui/map/answer_band.h"
#include "ui/map/drive_map_view.h"

class QTimer;

namespace korvane::ui {

class AfxGrowth;

class CDiskMap : public CDialog {
 public:
  CDiskMap();
  ~CDiskMap() override;

  // How often the page takes the feed while results come in: ten times a second.
  static constexpr int kRefreshMs = 100;

  map::DriveMap m_map;
  map::MapFeed m_feed;

  // The facts that name the drive (the drive page's), the first `inSummary` in the summary, all
  // in the report.
  void SetDriveFacts(std::vector<std::pair<std::string, std::string>> facts,
                     std::size_t inSummary = 3);
  // Where the report's result lines come from (the test page's list as it stands).
  void SetLineSource(std::function<std::vector<std::string>()> lines);

  // Applies what the workers posted and redraws the picture where it shows.
  void TakeFeed();
  // Called when a job of checks has ended, with the map as that job left it (the event says
  // which raw checks it ran and how, or that it was a block-size sweep).
  void SetChecksEnded(std::function<void(const map::MapEvent& end)> ended);
  // The stick's earlier speed curve (write, read MB/s along the drive), drawn faintly behind.
  void SetEarlierCurve(std::vector<std::pair<float, float>> curve);
  // Writes the report for `path`: HTML there (with its JSON beside it) when it ends in .html,
  // else JSON. Returns the files written, or the reason nothing was.
  struct Saved {
    bool ok = false;
    std::string text;  // the line the user is shown
  };
  Saved SaveReport(const std::string& path);
  // A name with the date in a folder off the drive under test (the documents folder, the home
  // folder, or the temporary one).
  std::string DefaultReportPath() const;

  DriveMapPanel* Panel() const { return m_panel.data(); }
  // The answer to the last run of the raw checks that ended (no tone before one has), shown
  // above the picture.
  const map::Answer& LastAnswer() const { return m_answer; }
  AnswerBand* Band() const { return m_band.data(); }
  // The large view, once opened (null before, and after it was closed).
  QWidget* LargeWindow() const { return m_large.data(); }
  DriveMapPanel* LargePanel() const { return m_large ? m_largePanel : nullptr; }

  void OnSaveReport();  // 1016
  void OnMapLarge();    // 1017

 protected:
  BOOL OnInitDialog() override;

  DECLARE_MESSAGE_MAP()

 private:
  // The band takes the picture's top; the picture keeps the rest.
  void PlaceBand();
  QPointer<DriveMapPanel> m_panel;
  QPointer<AnswerBand> m_band;
  AfxGrowth* m_growth = nullptr;
  map::Answer m_answer;
  DriveMapPanel* m_largePanel = nullptr;  // inside m_large
  QPointer<QWidget> m_large;
  QPointer<QTimer> m_refresh;
  std::function<std::vector<std::string>()> m_lines;
  std::function<void(const map::MapEvent&)> m_ended;
  std::vector<std::pair<float, float>> m_earlier;
};

}  // namespace korvane::ui
