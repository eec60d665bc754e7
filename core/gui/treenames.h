#pragma once

#include <QString>

// The rules for the names the operator gives the management tree's nodes and root categories.
// A name is stored whole or not at all: one that the database could only cut short, or that
// would make another node's key, is refused with a text that says why.

// Characters as the database counts them (code points).
qsizetype treeTextChars(const QString &text);
// Why name cannot be stored in a column of maxChars characters (empty when it can). An empty
// or blank name is told with the text of emptyKey; '|' separates the names in the tree's keys.
QString treeNameRefusal(const QString &name, int maxChars, const QString &emptyKey);
// Why a node key of keyChars characters cannot be stored (empty when it can).
QString treeKeyRefusal(qsizetype keyChars);
