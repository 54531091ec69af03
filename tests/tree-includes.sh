#!/usr/bin/env bash
# Reads the tree as a tool without a build does:
#   - every #include <gleamgauge/...> names a real file under include/
#     (Version.h, written by the build, aside);
#   - a platform layer includes only the public headers of its own layer and
#     of those below it (graphics, core, controls, forms), and Config.h.
#   tree-includes.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
status=0
while IFS=: read -r file line path; do
    [ "$path" = gleamgauge/Version.h ] && continue
    [ -f "include/$path" ] || { echo "$file:$line: <$path> is no file under include/"; status=1; }
done < <(git ls-files '*.c' '*.cpp' '*.h' '*.mm' |
    xargs grep -H -n -o '^#include <gleamgauge/[^>]*>' | sed 's/#include <\(.*\)>$/\1/')

layers=(graphics core controls forms)
for i in "${!layers[@]}"; do
    allowed=$(printf '%s\n' "${layers[@]:0:i+1}" | paste -sd'|')
    for dir in "platform/${layers[i]}" "include/gleamgauge/platform/${layers[i]}"; do
        while IFS=: read -r file line path; do
            # The language check sits below every layer.
            if ! [[ $path =~ ^gleamgauge/(Config\.h$|platform/($allowed)/) ]]; then
                echo "$file:$line: the ${layers[i]} layer includes <$path>"
                status=1
            fi
        done < <(git ls-files "$dir" | grep -E '\.(cpp|h)$' | xargs -r grep -H -n -o '^#include <gleamgauge/[^>]*>' |
            sed 's/#include <\(.*\)>$/\1/')
    done
done
[ $status = 0 ] && echo "every <gleamgauge/...> include is a file of include/, and each layer includes only those below it"
exit $status
