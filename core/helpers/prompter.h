#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// Where the system shows a message box or asks the operator. The windows install a widget
// implementation at start-up; tests install a ScriptedPrompter. Called on the main thread.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void showMessage(const QString &text) = 0;
    virtual void showError(const QString &text) = 0;
    // The typed text; *ok false (and an empty text) when the operator cancelled.
    virtual QString askPassword(const QString &caption, const QString &prompt, bool *ok) = 0;
    // caption: the box's title; empty gives the program's title.
    virtual bool confirm(const QString &text, const QString &caption = {}) = 0;
    // Yes / No / Cancel. Without a three-way box of its own a prompter answers through
    // confirm: yes, or cancel, so nothing is ever thrown away by a missing answer.
    enum class Answer { Yes, No, Cancel };
    virtual Answer askYesNoCancel(const QString &text) { return confirm(text) ? Answer::Yes : Answer::Cancel; }
};

// The installed prompter; never null: without one, texts go to the log and questions are
// answered "cancel"/"no". The caller keeps ownership of what it installs.
Prompter &prompter();
void setPrompter(Prompter *p);

// Records what was shown and answers from queues; an empty queue answers cancel / no.
class ScriptedPrompter final : public Prompter
{
public:
    enum class Kind { Message, Error, Password, Confirm };
    struct Shown {
        Kind kind;
        QString text;    // message text, or the password prompt
        QString caption; // password or confirmation caption
    };

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    QString askPassword(const QString &caption, const QString &prompt, bool *ok) override;
    bool confirm(const QString &text, const QString &caption = {}) override;

    // std::nullopt answers cancel.
    void queuePassword(std::optional<QString> answer);
    void queueConfirm(bool answer);
    std::vector<Shown> shown() const;
    // Texts of shown messages and errors, in order.
    QStringList texts() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::deque<std::optional<QString>> m_passwords;
    std::deque<bool> m_confirms;
};

// OS version as the message-box helpers report it: a readable text and a small kind number.
enum OsKind : int { os_unknown = 0, os_linux = 1 };
QString osVersionText();
int osVersionKind();
