// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when the plugged-in sticks may have changed: UDisks2's InterfacesAdded and
// InterfacesRemoved on the system bus, and any mount or unmount (poll() on /proc/self/mountinfo
// wakes with POLLPRI), so that a window can list them again without polling.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

namespace korvane::ui {

class DriveWatch : public QObject {
  Q_OBJECT

 public:
  // `changed` is called on the interface thread, at most once per event loop pass.
  DriveWatch(std::function<void()> changed, QObject* parent = nullptr);
  ~DriveWatch() override;

  // The mountinfo watched (tests give another file); "" watches none.
  void WatchMountInfo(const QString& path);

 private slots:
  void OnUdisksChanged();

 private:
  void Signal();
  std::function<void()> changed_;
  int mountInfo_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  bool queued_ = false;
};

}  // namespace korvane::ui
