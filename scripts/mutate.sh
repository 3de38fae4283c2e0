#!/usr/bin/env bash
# Plants small faults in the sources one at a time and reports those no test notices.
#
#   scripts/mutate.sh [LIST...]      (default: every tests/mutations/*.list)
#
# A list holds entries of three lines; blank lines and lines starting with "#" are ignored:
#
#   @ src/web/retries.cpp:82 [test_web test_download:PictureTransfers.*]
#   - tryNumber >= maxTransferTries
#   + tryNumber > maxTransferTries
#
# "@ FILE:LINE" names the file (from the top of the repository) and the line where the text
# was when the entry was written; the optional [...] names the test executables to run
# (NAME or NAME:GTEST_FILTER) instead of those of the file's folder. "- TEXT" is the exact
# text to change (part of one line, everything after "- "), "+ TEXT" what it becomes. The
# text is looked for nearest the line given (within 60 lines), else anywhere in the file
# provided it is on one line only; an entry whose text is found nowhere is reported "stale",
# so that lists outlive edits of the code around them.
#
# Each fault is planted in place, in the working tree, and always taken out again (on any
# exit, and at the next start should this script have been killed); the dev build
# (build/dev, or MUTATE_BUILD) is reused, so each fault costs an incremental build. Each test
# executable runs with a time-out (MUTATE_TIMEOUT seconds, default 120): a hang counts as
# caught. Builds run MUTATE_JOBS (default 2) jobs at a time. Exit status 0 only when every
# entry was caught.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MUTATE_BUILD:-$root/build/dev}
limit=${MUTATE_TIMEOUT:-120}
jobs=${MUTATE_JOBS:-2}
state=$build/mutate
backup=$state/backup
log=$state/log
export QT_QPA_PLATFORM=offscreen

# The test executables that cover a source folder.
testsFor() {
    case $1 in
    src/core/*) echo test_core test_catalogue test_download test_collection test_commands ;;
    src/web/*) echo test_web test_download test_collection test_commands ;;
    src/catalogue/*) echo test_catalogue test_collection ;;
    src/download/*) echo test_download test_collection test_commands ;;
    src/collection/*) echo test_collection test_commands test_getter ;;
    src/follow/*) echo test_follow ;;
    src/commands/*) echo test_commands test_catalogue test_download test_endtoend ;;
    src/gallery/*) echo test_gallery ;;
    src/ui/*) echo test_ui ;;
    src/app/*) echo test_ui test_endtoend ;;
    src/getter/*) echo test_getter ;;
    albumhost/*) echo test_albumhost ;;
    *) echo test_core test_web test_catalogue test_download test_collection test_ui \
        test_commands test_gallery test_albumhost test_endtoend ;;
    esac
}

# A fault left behind by a run that was killed is taken out first.
restore() {
    if [ -f "$backup/path" ]; then
        local file
        file=$(cat "$backup/path")
        cp "$backup/content" "$root/$file"
        touch "$root/$file" # newer than the object built from the fault
        rm -f "$backup/path" "$backup/content"
    fi
}
mkdir -p "$backup"
restore
trap restore EXIT
trap 'exit 130' INT TERM HUP

if [ ! -f "$build/build.ninja" ]; then
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache)}
    cmake --preset dev >/dev/null || exit 2
fi

lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
    lists=(tests/mutations/*.list)
fi

# Entries: file, hint, tests, before, after.
files=() hints=() tests=() befores=() afters=()
for list in "${lists[@]}"; do
    file='' hint='' chosen='' before=''
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        '@ '*)
            target=${line#@ }
            chosen=''
            if [[ $target == *'['*']'* ]]; then
                chosen=${target#*[}
                chosen=${chosen%]*}
                target=${target%%[*}
            fi
            target=${target%% }
            file=${target%:*}
            hint=${target##*:}
            ;;
        '- '*) before=${line#- } ;;
        '+ '*)
            if [ -z "$file" ] || [ -z "$before" ]; then
                echo "$list: \"+\" without \"@\" and \"-\" before it" >&2
                exit 2
            fi
            files+=("$file")
            hints+=("$hint")
            tests+=("${chosen:-$(testsFor "$file")}")
            befores+=("$before")
            afters+=("${line#+ }")
            before=''
            ;;
        '' | '#'*) ;;
        *)
            echo "$list: cannot read: $line" >&2
            exit 2
            ;;
        esac
    done <"$list"
done

# Plants entry $1; prints the line changed, or nothing when the text was not found.
plant() {
    local file=$root/${files[$1]} hint=${hints[$1]} before=${befores[$1]} after=${afters[$1]}
    [ -f "$file" ] || return 0
    local lines
    mapfile -t lines <"$file"
    local at=-1 d i
    for ((d = 0; d <= 60 && at < 0; ++d)); do
        for i in $((hint - 1 - d)) $((hint - 1 + d)); do
            if ((i >= 0 && i < ${#lines[@]})) && [[ ${lines[i]} == *"$before"* ]]; then
                at=$i
                break
            fi
        done
    done
    if ((at < 0)); then
        local found=()
        for i in "${!lines[@]}"; do
            [[ ${lines[i]} == *"$before"* ]] && found+=("$i")
        done
        ((${#found[@]} == 1)) || return 0
        at=${found[0]}
    fi
    cp "$file" "$backup/content"
    echo "${files[$1]}" >"$backup/path"
    lines[at]=${lines[at]/"$before"/"$after"}
    printf '%s\n' "${lines[@]}" >"$file"
    echo $((at + 1))
}

# Runs the test executables of entry $1; prints how the fault was caught, or nothing.
runTests() {
    local t exe filter args
    for t in ${tests[$1]}; do
        exe=${t%%:*}
        args=(--gtest_fail_fast --gtest_brief=1)
        if [[ $t == *:* ]]; then
            filter=${t#*:}
            args+=("--gtest_filter=$filter")
        fi
        timeout -k 10 "$limit" "$build/tests/$exe" "${args[@]}" >>"$log" 2>&1
        case $? in
        0) ;;
        124 | 137) echo "caught (time-out, $exe)" && return ;;
        *) echo "caught ($exe)" && return ;;
        esac
    done
}

allTargets() {
    local t
    for t in ${tests[*]}; do echo "${t%%:*}"; done | sort -u
}

: >"$log"
# The tests must pass before any fault is planted, or every fault would look caught.
mapfile -t targets < <(allTargets)
echo "building and running ${targets[*]} without a fault..."
if ! cmake --build "$build" -j "$jobs" --target "${targets[@]}" >>"$log" 2>&1; then
    echo "the build fails without a fault; see $log" >&2
    exit 2
fi
if [ "${MUTATE_SKIP_CLEAN:-0}" != 1 ]; then
    for t in "${targets[@]}"; do
        start=$SECONDS
        if ! timeout -k 10 "$limit" "$build/tests/$t" --gtest_brief=1 >>"$log" 2>&1; then
            echo "$t fails without a fault; see $log" >&2
            exit 2
        fi
        echo "  $t passes ($((SECONDS - start)) s)"
    done
fi

caught=0 survived=0 stale=0
for i in "${!files[@]}"; do
    start=$SECONDS
    where="${files[i]}:${hints[i]}"
    echo "=== $where: ${befores[i]} -> ${afters[i]}" >>"$log"
    at=$(plant "$i")
    if [ -z "$at" ]; then
        echo "stale     $where: \"${befores[i]}\" not found"
        stale=$((stale + 1))
        continue
    fi
    mapfile -t targets < <(for t in ${tests[i]}; do echo "${t%%:*}"; done | sort -u)
    if ! cmake --build "$build" -j "$jobs" --target "${targets[@]}" >>"$log" 2>&1; then
        how="caught (build)"
    else
        how=$(runTests "$i")
    fi
    restore
    if [ -n "$how" ]; then
        caught=$((caught + 1))
        printf "%s %s (line %s, %ss): %s -> %s\n" "$how" "$where" "$at" \
            $((SECONDS - start)) "${befores[i]}" "${afters[i]}"
        echo "    $how" >>"$log"
    else
        survived=$((survived + 1))
        printf 'SURVIVED  %s (line %s): %s -> %s\n' "$where" "$at" "${befores[i]}" "${afters[i]}"
    fi
done

# The build again as the sources are.
mapfile -t targets < <(allTargets)
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >>"$log" 2>&1

echo "$caught caught, $survived survived, $stale stale of ${#files[@]} (log: $log)"
[ "$survived" -eq 0 ] && [ "$stale" -eq 0 ]
