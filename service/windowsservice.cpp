/*
 * Runs the program as a Windows service and registers or removes it with the Service Control
 * Manager. start() gives the blocking dispatcher a thread of its own and waits until serviceMain()
 * has registered the control handler or the attempt has failed. A stop control reaches the event
 * loop as a queued stopRequested(); later reportStopped() sets the event on which serviceMain()
 * waits, which then reports the final state so that the dispatcher can return. The threads share
 * one Connection, found through runningConnection. install() and uninstall() need no Connection
 * and open manager handles of their own.
 */
#include "service/windowsservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThread>

#include <mutex>
#include <thread>

#include <windows.h>

const wchar_t *const WindowsService::Name = L"OrvikDemo";

namespace {

// Tells the manager how long the pending stop may take before it should expect another status.
constexpr DWORD StopWaitHintMs = 15000;
// The limit of the wait in uninstall(): 120 polls of 250 ms.
constexpr int UninstallStopWaitMs = 30000;

// Reads the calling thread's last error, so it must run before another Windows call can overwrite
// the code.
QString lastErrorText()
{
    return qt_error_string(int(GetLastError()));
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// One argument as CommandLineToArgvW splits it again: quotes around what
// holds a blank or a quote, backslashes before a quote doubled.
QString quotedArgument(const QString &argument)
{
    // An empty argument goes on to get its quotes: without them it would vanish from the command
    // line.
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' '))
        && !argument.contains(QLatin1Char('\t')) && !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    // Backslashes are held back until the next character shows whether they stand before a quote.
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // One more than double, to escape the quote itself: a\"b has one backslash before the
        // quote, so three are written: "a\\\"b". Before other characters the count stays as it
        // was.
        if (c == QLatin1Char('"'))
            backslashes = 2 * backslashes + 1;
        quoted += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(2 * backslashes, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

// Service handles closed when they go out of scope.
struct ServiceHandle
{
    SC_HANDLE handle;
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ~ServiceHandle()
    {
        if (handle)
            CloseServiceHandle(handle);
    }
    // A copy would close the same handle twice.
    ServiceHandle(const ServiceHandle &) = delete;
    ServiceHandle &operator=(const ServiceHandle &) = delete;
    explicit operator bool() const { return handle != nullptr; }
};

} // namespace

// What the event loop's thread shares with the manager's callbacks. It must outlive the
// dispatcher's thread, which is why that thread is joined before the Connection goes.
struct WindowsService::Connection
{
    WindowsService *owner = nullptr;
    std::thread dispatcher;
    // Both events are manual-reset and start unset: once set they stay set, so a wait that begins
    // late still returns.
    HANDLE registered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    // The control handler and serviceMain() can report from different threads; the lock keeps
    // their changes to the status whole.
    std::mutex statusLock;
    SERVICE_STATUS status = {};
    DWORD dispatcherError = 0;
    // Written before `stopped` is set and read after the wait for it.
    int exitCode = 0;
    bool reportedStop = false;

    ~Connection()
    {
        CloseHandle(registered);
        CloseHandle(stopped);
    }

    void setState(DWORD state, DWORD waitHint = 0)
    {
        const std::lock_guard<std::mutex> lock(statusLock);
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        // Stop and shutdown are accepted only while running, so the manager sends no second stop
        // during a pending one.
        status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
        status.dwWaitHint = waitHint;
        // The manager looks at the program's own code only when the Win32 code is
        // ERROR_SERVICE_SPECIFIC_ERROR. With an exit code of 0 both stay 0, a normal stop.
        if (state == SERVICE_STOPPED && exitCode != 0) {
            status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
            status.dwServiceSpecificExitCode = DWORD(exitCode);
        }
        if (state == SERVICE_STOP_PENDING)
            ++status.dwCheckPoint;
        SetServiceStatus(statusHandle, &status);
    }
};

namespace {

// The dispatcher's table takes plain functions without a context: the one
// connection of this process is reached through this pointer, set before
// the dispatcher's thread starts and cleared after it ended.
WindowsService::Connection *runningConnection = nullptr;

DWORD WINAPI handleControl(DWORD control, DWORD, LPVOID, LPVOID context)
{
    auto *connection = static_cast<WindowsService::Connection *>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        // Reported before the stop is queued, so the manager sees the pending state even if the
        // event loop is slow to get to it.
        connection->setState(SERVICE_STOP_PENDING, StopWaitHintMs);
        WindowsService *const owner = connection->owner;
        // Queued: the stop runs on the event loop's thread, as a console
        // Ctrl+C does.
        QMetaObject::invokeMethod(owner, [owner] { emit owner->stopRequested(); }, Qt::QueuedConnection);
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        // The manager already holds the status last set, so there is nothing to add.
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR *)
{
    WindowsService::Connection *const connection = runningConnection;
    connection->statusHandle = RegisterServiceCtrlHandlerExW(WindowsService::Name, handleControl, connection);
    if (!connection->statusHandle) {
        // Stored before the event is set, because start() reads it as soon as it wakes. The null
        // statusHandle tells start() that this failed.
        connection->dispatcherError = GetLastError();
        SetEvent(connection->registered);
        return;
    }
    connection->setState(SERVICE_RUNNING);
    SetEvent(connection->registered);
    // The service runs until the program has stopped in order.
    WaitForSingleObject(connection->stopped, INFINITE);
    connection->setState(SERVICE_STOPPED);
}

} // namespace

WindowsService::WindowsService(QObject *parent)
    : QObject(parent)
{
}

WindowsService::~WindowsService()
{
    if (!connection)
        return;
    // Without this serviceMain() would wait forever and the join below with it. After an earlier
    // report it does nothing, so that exit code stands.
    reportStopped(0);
    if (connection->dispatcher.joinable())
        connection->dispatcher.join();
    runningConnection = nullptr;
}

bool WindowsService::start(QString &error)
{
    if (connection || runningConnection) {
        error = QStringLiteral("The service runs already.");
        return false;
    }
    connection = std::make_unique<Connection>();
    connection->owner = this;
    runningConnection = connection.get();
    Connection *const c = connection.get();
    c->dispatcher = std::thread([c] {
        SERVICE_TABLE_ENTRYW table[] = {
            { const_cast<LPWSTR>(WindowsService::Name), serviceMain },
            { nullptr, nullptr },
        };
        // Returns when the service has stopped, or at once when the program
        // was not started by the manager.
        if (!StartServiceCtrlDispatcherW(table)) {
            c->dispatcherError = GetLastError();
            // serviceMain() did not run in this case, so the wait in start() has to be ended here.
            SetEvent(c->registered);
        }
    });
    WaitForSingleObject(c->registered, INFINITE);
    if (c->statusHandle)
        return true;
    error = c->dispatcherError == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
        ? QStringLiteral("--as-service is for the Service Control Manager; run the program without it, "
                         "or start the registered service.")
        : QStringLiteral("Cannot connect to the Service Control Manager: %1")
              .arg(qt_error_string(int(c->dispatcherError)));
    // The thread still uses `c`, so it must end before the Connection is destroyed; resetting also
    // lets start() be tried again.
    c->dispatcher.join();
    runningConnection = nullptr;
    connection.reset();
    return false;
}

// The first report counts; later ones, such as the destructor's 0, are ignored.
void WindowsService::reportStopped(int exitCode)
{
    if (!connection || connection->reportedStop)
        return;
    connection->reportedStop = true;
    connection->exitCode = exitCode;
    SetEvent(connection->stopped);
}

bool WindowsService::install(const QStringList &arguments, QString &message)
{
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        message = QStringLiteral("Cannot open the Service Control Manager (run as administrator): %1")
                      .arg(lastErrorText());
        return false;
    }
    // Quoted like the arguments, since a path with a blank would otherwise be split at it.
    QStringList command{ quotedArgument(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())) };
    for (const QString &argument : arguments)
        command.append(quotedArgument(argument));
    const std::wstring commandLine = wide(command.join(QLatin1Char(' ')));
    const std::wstring displayName = L"OrvikDemo scanner server";
    // SERVICE_CHANGE_CONFIG is the right that setting the description below needs. The null
    // account name makes the service run as LocalSystem.
    const ServiceHandle service(CreateServiceW(manager.handle, Name, displayName.c_str(), SERVICE_CHANGE_CONFIG,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                               SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                               nullptr, nullptr, nullptr));
    if (!service) {
        message = GetLastError() == ERROR_SERVICE_EXISTS
            ? QStringLiteral("The service %1 is registered already; remove it first with --uninstall-service.")
                  .arg(QString::fromWCharArray(Name))
            : QStringLiteral("Cannot register the service: %1").arg(lastErrorText());
        return false;
    }
    std::wstring description = L"Answers networked RFID and barcode scanners with their tag actions.";
    // The structure takes a pointer to writable text, hence the string that is not const.
    SERVICE_DESCRIPTIONW text = { &description[0] };
    ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_DESCRIPTION, &text);
    message = QStringLiteral("Registered the service %1 (starts with Windows): %2")
                  .arg(QString::fromWCharArray(Name), command.join(QLatin1Char(' ')));
    return true;
}

bool WindowsService::uninstall(QString &message)
{
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        message = QStringLiteral("Cannot open the Service Control Manager (run as administrator): %1")
                      .arg(lastErrorText());
        return false;
    }
    // One right for each step below: stopping, polling the status and deleting.
    const ServiceHandle service(OpenServiceW(manager.handle, Name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            message = QStringLiteral("The service %1 is not registered.").arg(QString::fromWCharArray(Name));
            // Success, because the wanted state is reached already.
            return true;
        }
        message = QStringLiteral("Cannot open the service: %1").arg(lastErrorText());
        return false;
    }
    SERVICE_STATUS status = {};
    // Fails for a service that is not running, which skips the wait and goes straight to the
    // removal.
    if (ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) {
        // The service finishes the answers in flight before it stops.
        for (int waited = 0; waited < UninstallStopWaitMs; waited += 250) {
            if (!QueryServiceStatus(service.handle, &status) || status.dwCurrentState == SERVICE_STOPPED)
                break;
            QThread::msleep(250);
        }
    }
    // Reached after a timeout too: Windows then marks the service for deletion and removes it once
    // it has stopped and its handles are closed.
    if (!DeleteService(service.handle)) {
        message = QStringLiteral("Cannot remove the service: %1").arg(lastErrorText());
        return false;
    }
    message = QStringLiteral("Removed the service %1.").arg(QString::fromWCharArray(Name));
    return true;
}
