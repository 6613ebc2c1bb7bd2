// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/system/udisks_drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>
#include <algorithm>
#include <map>

#include "engine/drive/device_identity.h"
#include "engine/drive/drive_words.h"
#include "engine/i18n/tr.h"

using UdisksInterfaces = QMap<QString, QVariantMap>;
using UdisksObjects = QMap<QDBusObjectPath, UdisksInterfaces>;
// Turns the object tree that UDisks2 keeps on the system bus into the list of drives to offer, and
// unmounts or mounts a file system through the same service. Each request fetches the whole tree
// anew, so no drive list is kept between calls. For the list, block and drive objects are copied
// into plain structs, which OfferedFromUdisks filters, names and sorts without touching the bus.
// Unmounting and mounting first find the object by its device number, then call its Filesystem
// method. When UDisks2 gives no answer, the list comes from the engine's own device database
// instead.
Q_DECLARE_METATYPE(UdisksInterfaces)
Q_DECLARE_METATYPE(UdisksObjects)

namespace korvane::ui {

namespace {

constexpr char kService[] = "org.freedesktop.UDisks2";
// Three seconds for fetching the object tree. The Unmount and Mount calls have a far longer limit
// of their own in CallFileSystem.
constexpr int kTimeoutMs = 3000;

// "/media/ann/STICK/" gives "STICK": trailing slashes go first, or the part after the last slash
// would be empty. The root folder "/" is left whole by the loop and so gives an empty string; a
// name without a slash comes back as it is.
std::string LastFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// UDisks2 gives paths as NUL-terminated byte strings.
std::string FromBytes(const QByteArray& bytes) {
  // An array without a terminator is taken whole.
  const qsizetype nul = bytes.indexOf('\0');
  return std::string(bytes.constData(), static_cast<std::size_t>(nul < 0 ? bytes.size() : nul));
}

std::string Bytes(const QVariant& value) {
  return FromBytes(value.toByteArray());
}

std::vector<std::string> ByteStrings(const QVariant& value) {
  std::vector<std::string> out;
  // QtDBus hands over a nested array inside a property map as a still unread QDBusArgument, which
  // has to be streamed out; a value already turned into a list takes the other branch. Anything
  // else ends as an empty list, which reads as "not mounted".
  if (value.canConvert<QDBusArgument>()) {
    QByteArrayList list;
    value.value<QDBusArgument>() >> list;
    for (const QByteArray& b : list) out.push_back(FromBytes(b));
  } else {
    for (const QByteArray& b : value.value<QByteArrayList>()) out.push_back(FromBytes(b));
  }
  return out;
}

// Trimming makes a value of blanks count as empty, so the tests for an empty vendor, model or
// label work on it.
std::string Text(const QVariant& value) {
  return value.toString().trimmed().toStdString();
}

bool OnSystemDisk(const DeviceDatabase& db, const std::set<std::string>& system,
                  const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  // One device can rest on several disks; sharing a single one with the system is enough to rule
  // it out.
  const std::set<std::string> disks =
      PhysicalDisks(db, db.BlockDevice(major(st.st_rdev), minor(st.st_rdev)));
  return std::any_of(disks.begin(), disks.end(),
                     [&](const std::string& d) { return system.count(d) > 0; });
}

}  // namespace

std::vector<OfferedDrive> OfferedFromUdisks(
    const std::vector<UdisksBlock>& blocks, const std::vector<UdisksDrive>& drives,
    const std::function<bool(const std::string& device)>& onSystemDisk) {
  std::map<std::string, const UdisksDrive*> byPath;
  // The map points into `drives`, which therefore must not change while the blocks are walked.
  for (const UdisksDrive& d : drives) byPath[d.objectPath] = &d;
  std::vector<OfferedDrive> offered;
  for (const UdisksBlock& b : blocks) {
    if (b.mountPoints.empty() || b.hintSystem || b.hintIgnore || b.device.empty()) continue;
    // An empty `onSystemDisk` skips this test; the hints above are then the only filter.
    if (onSystemDisk && onSystemDisk(b.device)) continue;
    OfferedDrive d;
    // A file system mounted in several places is offered once, under the first mount point UDisks2
    // lists.
    d.mountPoint = b.mountPoints.front();
    d.device = b.device;
    // An unlabelled stick mounted at "/media/ann/1234-ABCD" is shown as "1234-ABCD".
    d.label = b.idLabel.empty() ? LastFolder(d.mountPoint) : b.idLabel;
    d.fileSystem = FileSystemNameOf({}, b.idType, b.idVersion);
    d.sizeBytes = b.size;
    // The backing image is looked at first, since for a loop device the image file tells the user
    // more than a drive object could. With neither an image nor a known drive, `what` stays empty.
    if (!b.loopBacking.empty()) {
      d.what = FillIn(drive_words::LoopDeviceWithImage(),
                      {LastFolder(b.device), LastFolder(b.loopBacking)});
    } else if (const auto it = byPath.find(b.drivePath); it != byPath.end()) {
      const std::string& vendor = it->second->vendor;
      const std::string& model = it->second->model;
      // The space goes in only when both parts are there: "Acme" and "Flash" give "Acme Flash",
      // "Flash" alone stays "Flash", and two empty parts give an empty string.
      d.what = vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model;
    }
    offered.push_back(std::move(d));
  }
  // The blocks come in the order of their D-Bus object paths; sorting makes the list independent
  // of that. The comparison goes by bytes, so "/media/Z" comes before "/media/a".
  std::sort(offered.begin(), offered.end(), [](const OfferedDrive& a, const OfferedDrive& b) {
    return a.mountPoint < b.mountPoint;
  });
  return offered;
}

namespace {

// nullopt means that nobody answered, which callers must keep apart from a tree without drives.
std::optional<UdisksObjects> ManagedObjects(QDBusConnection& bus) {
  if (!bus.isConnected()) return std::nullopt;
  // QtDBus can only take the nested maps out of a reply once both types are registered. The static
  // initialiser does this once, also when several threads arrive here together.
  static const bool registered = [] {
    qDBusRegisterMetaType<UdisksInterfaces>();
    qDBusRegisterMetaType<UdisksObjects>();
    return true;
  }();
  (void)registered;
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QStringLiteral("/org/freedesktop/UDisks2"),
      QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
  const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  return qdbus_cast<UdisksObjects>(reply.arguments().constFirst());
}

// stat follows links, so a link under /dev/disk and the node it points to give the same number. 0
// stands for an empty path, a missing one or one that is no block device.
dev_t DeviceNumber(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? st.st_rdev : 0;
}

// The object of block device `device` with a file system, and that file system's mount points;
// empty when UDisks2 does not know it.
QString FileSystemObject(QDBusConnection& bus, const std::string& device,
                         std::vector<std::string>* mountPoints) {
  const auto objects = ManagedObjects(bus);
  const dev_t wanted = DeviceNumber(device);
  // A wanted number of 0 has to stop here: it would otherwise equal the 0 of every object whose
  // device path cannot be read.
  if (!objects || wanted == 0) return {};
  const QString blockIf = QStringLiteral("org.freedesktop.UDisks2.Block");
  const QString fsIf = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
  for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
    const UdisksInterfaces& interfaces = it.value();
    if (!interfaces.contains(blockIf) || !interfaces.contains(fsIf)) continue;
    const QVariantMap& block = interfaces[blockIf];
    std::string path = Bytes(block.value(QStringLiteral("PreferredDevice")));
    // The preferred path may be missing or stale, so the plain device path gets a second try
    // before the object is passed over.
    if (DeviceNumber(path) != wanted) path = Bytes(block.value(QStringLiteral("Device")));
    if (DeviceNumber(path) != wanted) continue;
    *mountPoints = ByteStrings(interfaces[fsIf].value(QStringLiteral("MountPoints")));
    return it.key().path();
  }
  return {};
}

QDBusMessage CallFileSystem(QDBusConnection& bus, const QString& object, const char* method) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), object, QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
      QString::fromLatin1(method));
  // Both Filesystem methods take a map of options as their argument; an empty one asks for the
  // defaults.
  call << QVariantMap{};
  // Unmounting flushes what the stick still has to write: that may take a while.
  return bus.call(call, QDBus::Block, 120'000);
}

}  // namespace

bool UdisksUnmount(const std::string& device, const std::string& mountPoint) {
  QDBusConnection bus = QDBusConnection::systemBus();
  std::vector<std::string> points;
  const QString object = FileSystemObject(bus, device, &points);
  // The mount point is compared letter for letter with those UDisks2 lists, so "/media/ann/STICK/"
  // would not match "/media/ann/STICK". An unknown mount point returns false before anything is
  // unmounted.
  if (object.isEmpty() || std::find(points.begin(), points.end(), mountPoint) == points.end())
    return false;
  return CallFileSystem(bus, object, "Unmount").type() == QDBusMessage::ReplyMessage;
}

std::optional<std::string> UdisksMount(const std::string& device) {
  QDBusConnection bus = QDBusConnection::systemBus();
  std::vector<std::string> points;
  const QString object = FileSystemObject(bus, device, &points);
  if (object.isEmpty()) return std::nullopt;
  const QDBusMessage reply = CallFileSystem(bus, object, "Mount");
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  // Mount answers with the folder it chose, which may differ from the earlier mount point.
  return reply.arguments().constFirst().toString().toStdString();
}

std::optional<std::vector<OfferedDrive>> UdisksOfferedDrives() {
  QDBusConnection bus = QDBusConnection::systemBus();
  const auto managed = ManagedObjects(bus);
  if (!managed) return std::nullopt;
  const UdisksObjects& objects = *managed;

  const QString blockIf = QStringLiteral("org.freedesktop.UDisks2.Block");
  const QString fsIf = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
  const QString loopIf = QStringLiteral("org.freedesktop.UDisks2.Loop");
  const QString driveIf = QStringLiteral("org.freedesktop.UDisks2.Drive");
  std::vector<UdisksBlock> blocks;
  std::vector<UdisksDrive> drives;
  // Drives and blocks are gathered in one pass and matched afterwards, because a block may come
  // before the drive it names.
  for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
    const UdisksInterfaces& interfaces = it.value();
    if (interfaces.contains(driveIf)) {
      const QVariantMap& p = interfaces[driveIf];
      drives.push_back({it.key().path().toStdString(), Text(p.value(QStringLiteral("Vendor"))),
                        Text(p.value(QStringLiteral("Model")))});
    }
    if (!interfaces.contains(blockIf) || !interfaces.contains(fsIf)) continue;
    const QVariantMap& block = interfaces[blockIf];
    UdisksBlock b;
    b.objectPath = it.key().path().toStdString();
    b.device = Bytes(block.value(QStringLiteral("PreferredDevice")));
    if (b.device.empty()) b.device = Bytes(block.value(QStringLiteral("Device")));
    b.mountPoints = ByteStrings(interfaces[fsIf].value(QStringLiteral("MountPoints")));
    // The default is true: a block that does not say whether it belongs to the system is treated
    // as if it did and is not offered.
    b.hintSystem = block.value(QStringLiteral("HintSystem"), true).toBool();
    b.hintIgnore = block.value(QStringLiteral("HintIgnore")).toBool();
    b.size = block.value(QStringLiteral("Size")).toULongLong();
    b.idLabel = Text(block.value(QStringLiteral("IdLabel")));
    b.idType = Text(block.value(QStringLiteral("IdType")));
    b.idVersion = Text(block.value(QStringLiteral("IdVersion")));
    // A block without a drive names "/", which matches no drive object, so its `what` stays empty
    // unless it is a loop device.
    b.drivePath =
        block.value(QStringLiteral("Drive")).value<QDBusObjectPath>().path().toStdString();
    if (interfaces.contains(loopIf))
      b.loopBacking = Bytes(interfaces[loopIf].value(QStringLiteral("BackingFile")));
    blocks.push_back(std::move(b));
  }
  // The database and the set of system disks are made once and serve every block in this call.
  const auto db = MakeSystemDeviceDatabase();
  const std::set<std::string> system = SystemDisks(*db);
  std::vector<OfferedDrive> offered = OfferedFromUdisks(
      blocks, drives, [&](const std::string& device) { return OnSystemDisk(*db, system, device); });
  // The same words as the drive page, where the device can be read.
  for (OfferedDrive& d : offered)
    if (const auto facts = ReadDriveFacts(d.device)) d.what = DriveTitle(*facts);
  return offered;
}

std::vector<OfferedDrive> OfferedDrivesNow() {
  // An empty list is still an answer and is returned as it is; only nullopt leads to the engine's
  // own list below.
  if (auto drives = UdisksOfferedDrives()) return *drives;
  return ListOfferedDrives(*MakeSystemDeviceDatabase(), ::getuid());
}

}  // namespace korvane::ui
