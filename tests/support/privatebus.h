// A notification service on a private session bus, for tests of what Picvora shows on
// the desktop: the test process plays the desktop, the code under test (in process or a
// program it starts) sends to it.
#pragma once

#include "download/scratchfolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace pv::test {

// A notification service as a desktop runs one, on a private bus: it records every Notify
// and answers with whatever the test scripts.
class TestNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    enum class Then { nothing, actAtOnce, actLater, actOnAnother, closeLater };

    explicit TestNotifications(QDBusConnection bus) : bus_(std::move(bus)) {}

    std::vector<Call> calls;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    Then then = Then::nothing;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint /*replacesId*/, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int /*timeout*/) {
        calls.push_back({appName, icon, summary, body, actions, hints});
        const uint id = static_cast<uint>(calls.size());
        switch (then) {
        case Then::nothing:
            break;
        case Then::actAtOnce: // before the reply: the sender learns its number after it
            invoke(id, QStringLiteral("open"));
            break;
        case Then::actLater:
            QTimer::singleShot(50, this, [this, id] { invoke(id, QStringLiteral("open")); });
            break;
        case Then::actOnAnother:
            QTimer::singleShot(50, this, [this, id] { invoke(id + 100, QStringLiteral("open")); });
            break;
        case Then::closeLater:
            QTimer::singleShot(50, this, [this, id] {
                QDBusMessage closed = signal(QStringLiteral("NotificationClosed"));
                closed << id << uint(2);
                bus_.send(closed);
            });
            break;
        }
        return id;
    }

private:
    QDBusMessage signal(const QString& name) {
        return QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), name);
    }
    void invoke(uint id, const QString& key) {
        QDBusMessage action = signal(QStringLiteral("ActionInvoked"));
        action << id << key;
        bus_.send(action);
    }
    QDBusConnection bus_;
};

// A private session bus for the tests of one suite (its own dbus-daemon, started once),
// and a TestNotifications on it, unregistered until registerService().
class PrivateBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::ScratchFolder>();
        // Own rules: no service of this machine is started on demand on this bus.
        const auto config = folder_->path() / "bus.conf";
        folder_->addFile("bus.conf",
                         "<busconfig><type>session</type><listen>unix:dir=" + folder_->text() +
                             "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        daemon_ = new QProcess;
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + QFile::decodeName(config.c_str()),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (daemon_->waitForStarted(10000)) {
            while (!daemon_->canReadLine() && daemon_->waitForReadyRead(10000)) {
            }
            address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        }
    }
    static void TearDownTestSuite() {
        daemon_->kill();
        daemon_->waitForFinished();
        delete daemon_;
        folder_.reset();
    }

    void SetUp() override {
        ASSERT_FALSE(address_.isEmpty()) << "dbus-daemon did not start";
        const QString n = QString::number(++connections_);
        serviceName_ = QStringLiteral("service") + n;
        clientName_ = QStringLiteral("client") + n;
        QDBusConnection serviceBus = QDBusConnection::connectToBus(address_, serviceName_);
        ASSERT_TRUE(serviceBus.isConnected()) << serviceBus.lastError().message().toStdString();
        service_ = std::make_unique<TestNotifications>(serviceBus);
    }
    void TearDown() override {
        service_.reset();
        QDBusConnection::disconnectFromBus(serviceName_);
        QDBusConnection::disconnectFromBus(clientName_);
    }

    // The notification service present on the bus.
    void registerService() {
        QDBusConnection bus = QDBusConnection(serviceName_);
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                       service_.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(address_, clientName_); }

    std::unique_ptr<TestNotifications> service_;
    std::vector<std::filesystem::path> opened_;
    std::function<void(const std::filesystem::path&)> recordOpen() {
        return [this](const std::filesystem::path& f) { opened_.push_back(f); };
    }
    // The bus's address, for programs started by a test (DBUS_SESSION_BUS_ADDRESS).
    static QString address() { return address_; }

private:
    static inline std::unique_ptr<test::ScratchFolder> folder_;
    static inline QProcess* daemon_ = nullptr;
    static inline QString address_;
    static inline int connections_ = 0;
    QString serviceName_, clientName_;
};

} // namespace pv::test
