#!/usr/bin/env bash
# Each folder uses only the folders below it: an include that runs from a lower folder to a higher
# one would tie the two into one circle that every reader of the includes has to keep in mind.
# The composition root, app/, sits above everything; bench/ and tests/ may use any folder.
set -u
cd "${1:?source dir}"

declare -A allowed=(
  [core]="core"
  [devcomm]="devcomm core"
  [tools]="tools devcomm core"
  [lua]="lua tools devcomm core"
  [rservice]="rservice lua tools devcomm core"
  [sqlgw]="sqlgw devcomm core"
  [gwctrl]="gwctrl sqlgw devcomm core"
  [guard]="guard"
  [app]="app gwctrl sqlgw rservice lua tools devcomm core guard"
)
folders="${!allowed[*]}"

bad=0
for from in $folders; do
  [ -d "$from" ] || continue
  while IFS=: read -r file line text; do
    to=$(sed -E 's/.*#include[[:space:]]*[<"]([a-z_]+)\/.*/\1/' <<<"$text")
    case " $folders " in *" $to "*) ;; *) continue ;; esac
    case " ${allowed[$from]} " in
      *" $to "*) ;;
      *) echo "$file:$line: $from uses $to: $text"; bad=1 ;;
    esac
  done < <(grep -rnE '#include[[:space:]]*[<"][a-z_]+/' --include='*.h' --include='*.cpp' "$from")
done
if [ "$bad" -ne 0 ]; then
  echo "includes above their folder's layer (see the uses allowed above)"; exit 1
fi
echo "every folder uses only the folders below it"
