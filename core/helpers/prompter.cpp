#include "core/helpers/prompter.h"

#include <atomic>

#include <QSysInfo>
#include <QtDebug>

namespace {

// Without windows (tools, tests that install nothing) texts go to the log; questions are
// answered the safe way.
class LogPrompter final : public Prompter
{
public:
    void showMessage(const QString &text) override { qInfo("%s", qUtf8Printable(text)); }
    void showError(const QString &text) override { qWarning("%s", qUtf8Printable(text)); }
    QString askPassword(const QString &, const QString &, bool *ok) override
    {
        if (ok)
            *ok = false;
        return {};
    }
    bool confirm(const QString &text, const QString &) override
    {
        qInfo("%s (answered no)", qUtf8Printable(text));
        return false;
    }
};

LogPrompter g_logPrompter;
std::atomic<Prompter *> g_prompter{nullptr};

} // namespace

Prompter &prompter()
{
    Prompter *p = g_prompter.load();
    return p ? *p : g_logPrompter;
}

void setPrompter(Prompter *p)
{
    g_prompter.store(p);
}

void ScriptedPrompter::showMessage(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({Kind::Message, text, {}});
}

void ScriptedPrompter::showError(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({Kind::Error, text, {}});
}

QString ScriptedPrompter::askPassword(const QString &caption, const QString &prompt, bool *ok)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({Kind::Password, prompt, caption});
    std::optional<QString> answer;
    if (!m_passwords.empty()) {
        answer = m_passwords.front();
        m_passwords.pop_front();
    }
    if (ok)
        *ok = answer.has_value();
    return answer.value_or(QString());
}

bool ScriptedPrompter::confirm(const QString &text, const QString &caption)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({Kind::Confirm, text, caption});
    if (m_confirms.empty())
        return false;
    const bool answer = m_confirms.front();
    m_confirms.pop_front();
    return answer;
}

void ScriptedPrompter::queuePassword(std::optional<QString> answer)
{
    std::lock_guard lock(m_mutex);
    m_passwords.push_back(std::move(answer));
}

void ScriptedPrompter::queueConfirm(bool answer)
{
    std::lock_guard lock(m_mutex);
    m_confirms.push_back(answer);
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

QStringList ScriptedPrompter::texts() const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const Shown &s : m_shown)
        if (s.kind == Kind::Message || s.kind == Kind::Error)
            out << s.text;
    return out;
}

void ScriptedPrompter::clear()
{
    std::lock_guard lock(m_mutex);
    m_shown.clear();
    m_passwords.clear();
    m_confirms.clear();
}

QString osVersionText()
{
    return QSysInfo::prettyProductName() + QLatin1String(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QLatin1Char(')');
}

int osVersionKind()
{
    return QSysInfo::kernelType() == QLatin1String("linux") ? os_linux : os_unknown;
}
