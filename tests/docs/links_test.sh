#!/usr/bin/env bash
# Every link between the project's pages leads somewhere: the README, CONTRIBUTING.md and each
# page of docs/ link to files of the repository and to headings of pages, and five people move
# and rename them. A link to another site is not followed.
#
# Usage: links_test.sh SOURCE_DIR
set -euo pipefail
SOURCE_DIR=$1
cd "$SOURCE_DIR"

# The anchors a page's headings make, one a line, as GitHub makes them: lower case, spaces as
# hyphens, every other mark but hyphens and underscores dropped.
anchors() {
    sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

failures=()
pages=(README.md CONTRIBUTING.md docs/*.md)
for page in "${pages[@]}"; do
    folder=$(dirname "$page")
    # Each "](target)" outside code spans, with its line number.
    while IFS=: read -r line target; do
        case "$target" in http://* | https://* | mailto:*) continue ;; esac
        file=${target%%#*}
        anchor=
        [[ $target == *"#"* ]] && anchor=${target#*#}
        if [ -z "$file" ]; then
            path=$page
        else
            path=$folder/$file
        fi
        if [ ! -e "$path" ]; then
            failures+=("$page:$line: $target: no such file")
        elif [ -n "$anchor" ] && ! anchors "$path" | grep -qxF "$anchor"; then
            failures+=("$page:$line: $target: $path has no heading that makes #$anchor")
        fi
    done < <(sed 's/`[^`]*`//g' "$page" | grep -n -o '\](\([^)]*\))' | sed 's/^\([0-9]*\):](\(.*\))$/\1:\2/')
done
if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "every link between ${#pages[@]} pages leads somewhere"
