#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

class QsciScintilla;
class QWidget;

// What the highlighter file ("Highlighters/Lua.json") and the colour scheme file
// ("Colors/<scheme>") say, read once per window. Either file missing or broken leaves
// valid false: the editors are then plain.
struct TLuaEditorLook
{
    struct Style {
        QColor fore;
        QColor back;
        bool bold = false;
        bool italic = false;
    };
    bool valid = false;
    QString error;                       // why not, for the log
    QHash<int, QByteArray> keywordSets;  // lexer keyword set (1..8) -> blank-separated words
    QHash<int, Style> styles;            // lexer style number -> its colours
    QColor paper = Qt::white;
    QColor text = Qt::black;
    QColor caretLine;                    // invalid: no current-line colour
    QString fontFamily = QStringLiteral("Courier New");
    int fontSize = 0;                    // 0: the lexer's own size
};

// Reads both files from the program folder. Never throws; a failure is logged once by the caller.
TLuaEditorLook loadLuaEditorLook(const QString &programDir, const QString &scheme);
// The same from the two files' bytes; names go into the error text.
TLuaEditorLook parseLuaEditorLook(const QByteArray &highlighter, const QByteArray &colors,
                                  const QString &highlighterName = QStringLiteral("Highlighters/Lua.json"),
                                  const QString &colorsName = QStringLiteral("Colors/Default2.json"));

// A Lua editor with the look applied (plain when look is not valid), line numbers, and the
// error-line colours (navy on silver).
QsciScintilla *createLuaEditor(const TLuaEditorLook &look, QWidget *parent);

// Colours line (0-based) of editor as the error line; -1 clears it.
void markErrorLine(QsciScintilla *editor, int line);
// The line marked by markErrorLine, or -1.
int markedErrorLine(const QsciScintilla *editor);
// The style number the lexer gives the character at pos (for tests of the highlighting).
int styleAt(QsciScintilla *editor, int pos);
