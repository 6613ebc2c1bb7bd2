// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/system/drive_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>

namespace korvane::ui {

DriveWatch::DriveWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    for (const char* signal : {"InterfacesAdded", "InterfacesRemoved"})
      bus.connect(QStringLiteral("org.freedesktop.UDisks2"),
                  QStringLiteral("/org/freedesktop/UDisks2"),
                  QStringLiteral("org.freedesktop.DBus.ObjectManager"), QString::fromLatin1(signal),
                  this, SLOT(OnUdisksChanged()));
  }
  WatchMountInfo(QStringLiteral("/proc/self/mountinfo"));
}

DriveWatch::~DriveWatch() {
  WatchMountInfo({});
}

void DriveWatch::WatchMountInfo(const QString& path) {
  delete notifier_;
  notifier_ = nullptr;
  if (mountInfo_ >= 0) ::close(mountInfo_);
  mountInfo_ = -1;
  if (path.isEmpty()) return;
  mountInfo_ = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  if (mountInfo_ < 0) return;
  // The kernel marks mountinfo with POLLPRI (an exception, to the notifier) at every mount
  // change; reading it through clears the mark.
  notifier_ = new QSocketNotifier(mountInfo_, QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[8192];
    ::lseek(mountInfo_, 0, SEEK_SET);
    while (::read(mountInfo_, buffer, sizeof buffer) > 0) {
    }
    Signal();
  });
}

void DriveWatch::OnUdisksChanged() {
  Signal();
}

void DriveWatch::Signal() {
  // A stick brings several signals at once (its drive, its block, its file system): one listing.
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] {
    queued_ = false;
    if (changed_) changed_();
  });
}

}  // namespace korvane::ui
