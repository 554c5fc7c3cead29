#include "module_check.h"

#include "mail_transfer_module.h"
#include "message_module.h"
#include "package_module.h"
#include "program_log.h"
#include "program_module.h"
#include "sound_module.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>

namespace {

// The mail modules: no message, package or internet transfer without them.
std::array<ProgramModule *, 3> mailModules()
{
    return {&MessageModule::module(), &PackageModule::module(), &MailTransferModule::module()};
}

// A window that starts hidden is never painted: the check then waits this long.
constexpr int kHiddenWindowDelayMs = 2000;

// Calls back once, after the first paint of the window or of a widget in it
// (the window itself may be covered by its panels all over).
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget &window, std::function<void()> painted)
        : QObject(&window)
        , m_window(window)
        , m_painted(std::move(painted))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_painted)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != &m_window)
            return false;
        // After the paint itself: the check begins once the window is on screen.
        QTimer::singleShot(0, this, std::exchange(m_painted, nullptr));
        QCoreApplication::instance()->removeEventFilter(this);
        return false;
    }

private:
    QWidget &m_window;
    std::function<void()> m_painted;
};

} // namespace

ModuleCheck::ModuleCheck(ProgramLog &log)
    : m_log(log)
{
}

ModuleCheck::~ModuleCheck()
{
    if (m_thread)
        m_thread->wait();
}

void ModuleCheck::startOncePainted(QWidget &window)
{
    new FirstPaint(window, [this] { start(); });
    QTimer::singleShot(kHiddenWindowDelayMs, &window, [this] { start(); });
}

void ModuleCheck::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        const std::array<ProgramModule *, 3> mail = mailModules();
        QList<ProgramModule *> modules(mail.begin(), mail.end());
        // The audio tool does without its module; a broken one is named all the same.
        modules << &SoundModule::module();
        for (ProgramModule *module : modules) {
            const QString failure = module->check();
            if (!failure.isEmpty())
                m_log.AddLogError(failure);
        }
    }));
    m_thread->setObjectName(QStringLiteral("module check"));
    // Not at idle scheduling: a message read on the main thread meanwhile
    // waits for the module the check holds, and a busy machine gives an idle
    // thread no processor.
    m_thread->start(QThread::LowPriority);
}

QString ModuleCheck::missingModule()
{
    QString why;
    for (ProgramModule *module : mailModules()) {
        if (!module->isInstalled(&why))
            return why;
    }
    return {};
}
