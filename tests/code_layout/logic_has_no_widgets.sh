#!/usr/bin/env bash
# Logic libraries link QtCore/QtSql only; a stray widget include there would slip past the linker
# as long as the executable links Widgets anyway, so this check keeps the layering honest.
set -u
cd "${1:?source dir}"
hits=$(find core devcomm lua rservice sqlgw gwctrl tools/upload guard -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null \
  | grep -vE '(^|/)gui/' \
  | xargs -r grep -lE '#include[[:space:]]*[<"](QtWidgets|QWidget|QDialog|QMainWindow|QMessageBox|QApplication|QSystemTrayIcon)' )
if [ -n "$hits" ]; then
  echo "widget includes in logic code:"; echo "$hits"; exit 1
fi
echo "logic folders are free of widget includes"
