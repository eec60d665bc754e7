#pragma once

#include <QString>

class QWidget;

// An open-file dialog for a program to bind: the file must exist. initialDir empty: the home
// folder; fileName empty: no name is proposed. On OK: true with the chosen folder and file.
bool SelectExeFile(QWidget *parent, const QString &initialDir, const QString &fileName,
                   const QString &filter, QString &folder, QString &file);
