#include "selectexefile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

bool SelectExeFile(QWidget *parent, const QString &initialDir, const QString &fileName,
                   const QString &filter, QString &folder, QString &file)
{
    QFileDialog dlg(parent);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setDirectory(initialDir.isEmpty() ? QDir::homePath() : initialDir);
    if (!filter.isEmpty())
        dlg.setNameFilter(filter);
    if (!fileName.isEmpty())
        dlg.selectFile(fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    const QFileInfo fi(dlg.selectedFiles().constFirst());
    folder = fi.absolutePath();
    file = fi.absoluteFilePath();
    return true;
}
