#pragma once

#include <QWidget>

// Windows that the start-up creates beside the main window and that have no content of their
// own yet: each is a top-level window with its caption, hidden until something shows it. The
// remote service's windows are not among them: each remote-service module creates its own.
class TLeastWindow : public QWidget
{
public:
    explicit TLeastWindow(const QString &caption, QWidget *parent = nullptr);
};

class T代码块窗体 final : public TLeastWindow
{
public:
    explicit T代码块窗体(QWidget *parent = nullptr) : TLeastWindow(QStringLiteral("代码导航"), parent) {}
};

class T添加至导航库W final : public TLeastWindow
{
public:
    explicit T添加至导航库W(QWidget *parent = nullptr) : TLeastWindow(QStringLiteral("添加至导航库"), parent) {}
};

class T编辑代码W final : public TLeastWindow
{
public:
    explicit T编辑代码W(QWidget *parent = nullptr) : TLeastWindow(QStringLiteral("编辑代码"), parent) {}
};

class TForm1 final : public TLeastWindow
{
public:
    explicit TForm1(QWidget *parent = nullptr) : TLeastWindow(QString(), parent) {}
};

