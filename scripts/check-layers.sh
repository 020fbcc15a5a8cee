#!/usr/bin/env bash
# Fails on an #include that goes up the layer order of src/ (docs/architecture.md):
# a file may include its own layer and the layers below it, never one above.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(base ini token support browser platform keyboard view pages app)
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}
bad=0
for dir in "${layers[@]}"; do
  own=$(rank "$dir")
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    to=$(rank "$target")
    if [ "$to" -gt "$own" ]; then
      echo "layer check: $file:$line includes $target/ (above $dir/)" >&2
      bad=1
    fi
  done < <(grep -HnoE '^#include "[a-z]+/' "src/$dir"/*.cpp "src/$dir"/*.h 2>/dev/null |
    sed -E 's|:#include "([a-z]+)/$|:\1|')
done
# The backends and the base library sit below the tool's GUI layers.
while IFS=: read -r file line target; do
  [ -n "$file" ] || continue
  case "$target" in
    base | ini | token) ;;
    *)
      echo "layer check: $file:$line includes src/$target/ (backends may use base, ini, token)" >&2
      bad=1
      ;;
  esac
done < <(grep -rHnoE '^#include "(base|ini|token|support|browser|platform|keyboard|view|pages|app)/' \
  backends --include='*.cpp' --include='*.h' | sed -E 's|:#include "([a-z]+)/$|:\1|')
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "layer check: every include points down (${layers[*]})"
