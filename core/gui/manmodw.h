#pragma once

#include <QDialog>
#include <QList>

#include "core/db/dbservicetypes.h"
#include "core/types/typedefvclc.h"

class QListWidget;
class TCashDbserivce;

// The module-kind picker: the kinds the operator may add (module_list rows that are offered),
// one of which is chosen with OK. Main thread; DbError when the kinds cannot be read.
class Tmanmodw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tmanmodw)

public:
    Tmanmodw(TCashDbserivce *service, TManNodeMode mode, QWidget *parent = nullptr);

    TManNodeMode ManNodeMode() const { return m_mode; }
    // The chosen kind's record; false when none is chosen.
    bool GetSelMod(TLVNodeDataClass &odata) const;
    // Chooses the kind with that handle text ("MT_TRTDB"); false when it is not offered.
    bool selectKind(const QString &modhandle);
    QListWidget *kindList() const { return m_list; }

private:
    TManNodeMode m_mode;
    QListWidget *m_list = nullptr;
    QList<TLVNodeDataClass> m_kinds;
};
