#!/usr/bin/env bash
# A search spread over machines, each packing what it found with the record of what it
# searched, then every mode over the files, checked against the search's own lists and
# against what this script works out itself (membership of the ranges, the smallest member
# of a class, comm of the lists). Prints each failed check and exits 1 when any failed.
#   tests/record_search.sh ZENTROK LYCHREL_SEARCH [WORK_FOLDER]
set -euo pipefail
zentrok=$(realpath "$1"); search=$(realpath "$2")
sample=$(cd "$(dirname "$0")/.." && pwd)/examples/lychrel-candidates.txt
work=${3:-$(mktemp -d)}
rm -rf "$work"; mkdir -p "$work"; cd "$work"
export LC_ALL=C
# A build that writes every member of a class (no record) stops at this size of a file.
ulimit -f 65536

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs zentrok with its console in console.txt.
run() { "$zentrok" "$@" >console.txt 2>&1; }
# Whether the console holds a line matching the extended regular expression.
told() { grep -Eq -- "$1" console.txt; }
closing() {  # $1: output; the closing line of a file-writing mode
  told "^Wrote [0-9]+ (Lychrels|numbers) to \"$1\"\$" || { fail "no closing line for $1:"; cat console.txt; }
}
same() {  # $1: what, $2: expected file, $3: actual file
  cmp -s "$2" "$3" || { fail "$1: $(diff "$2" "$3" | grep -c '^[<>]') lines differ"; diff "$2" "$3" | head -5 || true; }
}
# The smallest member of a number's class: the same digit-pair sums (and middle digit),
# the leading digit of each pair as small as it can be, from the outermost pair in.
smallest_awk='function smallest(n,   count, i, j, s, lead, out) {
  count = length(n)
  for (i = 1; i <= count; ++i) d[i] = substr(n, i, 1) + 0
  for (i = 1; i <= int(count / 2); ++i) {
    j = count + 1 - i; s = d[i] + d[j]
    lead = s > 9 ? s - 9 : (i == 1 ? 1 : 0)
    d[i] = lead; d[j] = s - lead
  }
  out = ""; for (i = 1; i <= count; ++i) out = out d[i]
  return out
}
# Numbers as digit strings of any length, compared by value.
function below(a, b) { return length(a) != length(b) ? length(a) < length(b) : ("" a) < ("" b) }
function within(n, low, high) { return !below(n, low) && !below(high, n) }'

# The record l prints under the table, line by line.
record_told() {  # $1: packed file, $2...: the lines of its record expected under the table
  local file=$1; shift
  run l "$file"
  sed -n '/^Search record:$/,/^$/p' console.txt | sed '1d;$d' >record.txt
  printf '%s\n' "$@" >record-expected.txt
  same "the record l prints for $file" record-expected.txt record.txt
}
# e of a file gives the expected list, and the file holds the classes of that list alone
# (as many as l counts): no class without a member within the record.
check_e() {  # $1: what, $2: the expected list, $3: packed file
  local list=members-${3%.ztk}.txt classes
  run e "$3" "$list"; closing "$list"
  [ -f "$list" ] || return 0
  same "$1" "$2" "$list"
  told "^Writing $(wc -l <"$2") numbers\.\.\.\$" || fail "$1: the count before writing: $(grep Writing console.txt)"
  classes=$(awk "$smallest_awk"' { class[smallest($0)] = 1 } END { n = 0; for (c in class) ++n; print n }' "$list")
  run l "$3"
  [ "$(awk '$1 == "Total" { print $2 }' console.txt)" = "$classes" ] ||
    fail "$3 holds other classes than the $classes of its list: $(grep Total console.txt)"
}

cap=200
# The three machines' ranges of numbers (8, 11 and 13 digits), a run over a range that
# overlaps the first (from its first candidate to its last, so that the bounds of what x
# and i give are numbers found), and the range of classes, searched one number per class.
ranges=(18000000-18099999 47000000000-47000049999 5432100000000-5432100029999)
class_low=1200000000; class_high=1200001999; class_digits=10
class_range=$class_low~$class_high

# ---- The search ----
for k in 1 2 3; do
  "$search" "${ranges[k - 1]}" $cap >found-$k.txt
  run c found-$k.txt range-$k.ztk "${ranges[k - 1]}" cap=$cap; closing range-$k.ztk
done
"$search" 18050000-18149999 $cap >found-overlap.txt
overlap_low=$(head -n 1 found-overlap.txt); overlap_high=$(tail -n 1 found-overlap.txt)
overlap=$overlap_low-$overlap_high
run c found-overlap.txt overlap.ztk $overlap cap=$cap; closing overlap.ztk

run w $class_digits work.txt $class_low $class_high; closing work.txt
"$search" - $cap <work.txt >found-4.txt
run c found-4.txt range-4.ztk "$class_range" cap=$cap; closing range-4.ztk

# The work list is every class whose smallest member lies in the range, each once.
awk -v low=$class_low -v high=$class_high "$smallest_awk"' BEGIN { for (n = low; n <= high; ++n) { t = sprintf("%.0f", n); if (smallest(t) == t) print t } }' \
  </dev/null | sort >classes-expected.txt
sort work.txt >classes-listed.txt
same "the work list of $class_range" classes-expected.txt classes-listed.txt

# ---- e of each file and of their merge: the search's lists ----
for k in 1 2 3 4; do
  sort -n found-$k.txt >expected.txt
  check_e "e of range-$k.ztk" expected.txt range-$k.ztk
done
run m range-1.ztk range-2.ztk range-3.ztk range-4.ztk all.ztk; closing all.ztk
! told disagree || fail "m of one search: $(cat console.txt)"
sort -n -u found-[1-4].txt >found-all.txt
check_e "e of the merge" found-all.txt all.ztk
# Its bound still applies: the found numbers up to it.
run e all.ztk members-bounded.txt 47000020000; closing members-bounded.txt
awk 'length($0) < 11 || (length($0) == 11 && $0 <= "47000020000")' found-all.txt >expected.txt
same "e of the merge up to 47000020000" expected.txt members-bounded.txt

# ---- l: the record under the table, merged and in increasing order, and the cap ----
record_told all.ztk "  numbers  ${ranges[0]}" "  numbers  ${ranges[1]}" "  numbers  ${ranges[2]}" \
  "  classes  $class_range" "  cap      $cap steps"

# ---- q: 300 numbers in and out of the ranges, and their bounds ----
# Drawn with a fixed seed: around each range of numbers (a third outside it), members of
# the found classes and tested classes of the range of classes, numbers of its digit count
# near it, and numbers of 1 to 29 digits.
awk -v seed=32 'BEGIN { srand(seed) }
  FILENAME == "work.txt" { work[++works] = $0; next }
  FILENAME == "found-4.txt" { found[++founds] = $0; next }
  END {
    split(ranges, list, " ")
    for (r = 1; r <= 3; ++r) {
      split(list[r], bound, "-"); low = bound[1] + 0; width = bound[2] - low + 1
      for (k = 0; k < 50; ++k) printf "%.0f\n", low - int(width / 4) + int(rand() * width * 1.5)
    }
    for (k = 0; k < 50; ++k) print found[1 + int(rand() * founds)]
    for (k = 0; k < 30; ++k) print work[1 + int(rand() * works)]
    for (k = 0; k < 20; ++k) printf "%.0f\n", classlow - 5000 + int(rand() * 100000)
    for (k = 0; k < 50; ++k) {
      digits = 1 + int(rand() * 29); n = 1 + int(rand() * 9)
      for (i = 1; i < digits; ++i) n = n "" int(rand() * 10)
      print n
    }
  }' ranges="${ranges[*]}" classlow=$class_low work.txt found-4.txt >queries.txt
[ "$(wc -l <queries.txt)" = 300 ] || fail "the queries are not 300 numbers"
# And the bounds of every range, with the numbers just outside them.
for range in "${ranges[@]}" "$overlap" "$class_low-$class_high"; do
  low=${range%-*}; high=${range#*-}
  echo $((low - 1)) $low $high $((high + 1))
done | tr ' ' '\n' >>queries.txt

# What the search says of each query for a file over the given ranges: the numbers found
# in the lists, LO-HI and LO~HI as the record.
expect_answers() {  # $1: ranges (space-separated words), $2...: the found lists
  local words=$1; shift
  awk "$smallest_awk"'
    FNR == NR && FILENAME == "queries.txt" { query[++queries] = $0; next }
    { found[$0] = 1 }
    END {
      count = split(words, word, " ")
      for (q = 1; q <= queries; ++q) {
        n = query[q]; covered = 0
        for (w = 1; w <= count && !covered; ++w) {
          if (index(word[w], "~")) {
            split(word[w], bound, "~")
            covered = length(n) == length(bound[1]) && within(smallest(n), bound[1], bound[2])
          } else {
            split(word[w], bound, "-"); covered = within(n, bound[1], bound[2])
          }
        }
        print n ": " (!covered ? "not searched" : (n in found) ? "stored" : "not stored")
      }
    }' words="$words" queries.txt "$@"
}
query_check() {  # $1: packed file, $2: ranges, $3...: found lists
  local file=$1 words=$2; shift 2
  expect_answers "$words" "$@" >answers-expected.txt
  # shellcheck disable=SC2046
  run q "$file" $(cat queries.txt)
  grep -E '^[0-9]+: ' console.txt >answers.txt || true
  same "q of $file" answers-expected.txt answers.txt
  local outside inside
  outside=$(grep -c ': not searched$' answers-expected.txt || true)
  inside=$(grep -vc ': not searched$' answers-expected.txt || true)
  [ "$outside" -ge 15 ] && [ "$inside" -ge 15 ] ||
    fail "q of $file: $inside numbers inside its record, $outside outside"
}
query_check all.ztk "${ranges[*]} $class_range" found-[1-4].txt
query_check range-1.ztk "${ranges[0]}" found-1.txt
query_check overlap.ztk "$overlap" found-overlap.txt
query_check range-4.ztk "$class_range" found-4.txt

# ---- x and i over overlapping ranges: the numbers of comm -13 and comm -12 ----
sort found-1.txt >sorted-1.txt; sort found-overlap.txt >sorted-overlap.txt
run x overlap.ztk range-1.ztk new.ztk; closing new.ztk
! told disagree || fail "x of one search: $(cat console.txt)"
comm -13 sorted-1.txt sorted-overlap.txt | sort -n >expected.txt
check_e "e of x overlap.ztk range-1.ztk" expected.txt new.ztk
run i range-1.ztk overlap.ztk both.ztk; closing both.ztk
! told disagree || fail "i of one search: $(cat console.txt)"
comm -12 sorted-1.txt sorted-overlap.txt | sort -n >expected.txt
check_e "e of i range-1.ztk overlap.ztk" expected.txt both.ztk
# The results' records: what the second run searched beyond the first, and what both did.
record_told new.ztk "  numbers  18100000-$overlap_high" "  cap      $cap steps"
record_told both.ztk "  numbers  $overlap_low-18099999" "  cap      $cap steps"

# The same over two overlapping ranges of classes, the second from its least class found,
# so that i keeps the class at the low end of its record.
run w $class_digits work-5.txt 1200001000 1200002999; closing work-5.txt
"$search" - $cap <work-5.txt >found-5.txt
classes_low=$(sort work-5.txt | comm -12 - <(sort found-5.txt) | sort -n | head -n 1)
run c found-5.txt range-5.ztk $classes_low~1200002999 cap=$cap; closing range-5.ztk
sort found-4.txt >sorted-4.txt; sort found-5.txt >sorted-5.txt
run x range-5.ztk range-4.ztk new-classes.ztk; closing new-classes.ztk
comm -13 sorted-4.txt sorted-5.txt | sort -n >expected.txt
check_e "e of x range-5.ztk range-4.ztk" expected.txt new-classes.ztk
run i range-4.ztk range-5.ztk both-classes.ztk; closing both-classes.ztk
comm -12 sorted-4.txt sorted-5.txt | sort -n >expected.txt
check_e "e of i range-4.ztk range-5.ztk" expected.txt both-classes.ztk
record_told new-classes.ztk "  classes  1200002000~1200002999" "  cap      $cap steps"
record_told both-classes.ztk "  classes  $classes_low~1200001999" "  cap      $cap steps"

# A search of the numbers over the same classes agrees with the search of the classes: their
# merge tells no disagreement and holds both lists; x and i of the two kinds meeting so are
# refused, as no ranges state their records.
"$search" 1200000000-1200009999 $cap >found-6.txt
run c found-6.txt range-6.ztk 1200000000-1200009999 cap=$cap; closing range-6.ztk
run m range-6.ztk range-4.ztk both-kinds.ztk; closing both-kinds.ztk
! told 'disagree' || fail "m of range-6.ztk and range-4.ztk: $(cat console.txt)"
sort -n -u found-4.txt found-6.txt >expected.txt
check_e "e of m range-6.ztk range-4.ztk" expected.txt both-kinds.ztk
for mode in i x; do
  run $mode range-6.ztk range-4.ztk refused.ztk
  ! told '^Wrote' && [ ! -e refused.ztk ] || fail "$mode of both kinds wrote refused.ztk"
  told '^Cannot (intersect|subtract) the search records: the range 1200000000-1200009999 of "range-6.ztk" and the range 1200000000~1200001999 of "range-4.ztk" meet where the result cannot be stated as ranges\.$' ||
    fail "$mode of both kinds: $(cat console.txt)"
done

# ---- A file that lacks one class inside its record, merged with a correct one ----
# The class of the 1000th number found: all its members in the range left out.
victim=$(sed -n 1000p found-1.txt)
victim_class=$(awk -v n="$victim" "$smallest_awk"' BEGIN { print smallest(n) }' </dev/null)
awk "$smallest_awk"' smallest($0) != class' class="$victim_class" found-1.txt >wrong.txt
[ "$(wc -l <wrong.txt)" -lt "$(wc -l <found-1.txt)" ] || fail "wrong.txt lacks no number"
run c wrong.txt wrong.ztk "${ranges[0]}" cap=$cap; closing wrong.ztk
run m range-1.ztk wrong.ztk merged.ztk; closing merged.ztk
told "^1 class on which the searches disagree, the first the class of $victim_class: \"range-1.ztk\" stores it, \"wrong.ztk\" searched a member of it and does not\.\$" ||
  fail "m range-1.ztk wrong.ztk does not tell the one class $victim_class: $(cat console.txt)"
sort -n found-1.txt >expected.txt
check_e "e of the merge with the wrong file" expected.txt merged.ztk

# ---- Refusals: different caps in m, a number outside the record in c ----
run c found-1.txt cap-500.ztk "${ranges[0]}" cap=500; closing cap-500.ztk
run m range-1.ztk cap-500.ztk refused.ztk
! told '^Wrote' && [ ! -e refused.ztk ] || fail "m of caps 200 and 500 wrote refused.ztk"
told '^Cannot merge "range-1.ztk" and "cap-500.ztk": their searches took different step caps \(cap=200 and cap=500\)\.$' ||
  fail "the refusal of m does not name both caps: $(cat console.txt)"
{ head -n 6 found-1.txt; echo 18100000; tail -n +7 found-1.txt; } >outside.txt
run c outside.txt outside.ztk "${ranges[0]}" cap=$cap
! told '^Wrote' && [ ! -e outside.ztk ] || fail "c of a number outside its record wrote outside.ztk"
told '^Cannot pack "outside.txt": the number on line 7 \(18100000\) lies outside the search record given\.' ||
  fail "the refusal of c does not name line 7: $(cat console.txt)"

# ---- Whole digit counts searched one number per class, and ranges given that touch ----
# The classes of 1 to 5 digits are every number below 10^5: their search finds the sample
# list, byte for byte.
for digits in 1 2 3 4 5; do
  run w $digits work-$digits-digits.txt; closing work-$digits-digits.txt
  cat work-$digits-digits.txt
done >work-whole.txt
"$search" - $cap <work-whole.txt >found-whole.txt
run c found-whole.txt whole.ztk 1~99999 cap=$cap; closing whole.ztk
check_e "e of every class of 1 to 5 digits" "$sample" whole.ztk
run c found-1.txt touching.ztk 18000000-18049999 18050000-18099999 cap=$cap; closing touching.ztk
record_told touching.ztk "  numbers  ${ranges[0]}" "  cap      $cap steps"

# ---- The record kept by c of a packed file, dropped by s ----
run c all.ztk copy.ztk; closing copy.ztk
record_told copy.ztk "  numbers  ${ranges[0]}" "  numbers  ${ranges[1]}" "  numbers  ${ranges[2]}" \
  "  classes  $class_range" "  cap      $cap steps"
run c range-1.ztk wider.ztk 17000000-18199999 cap=$cap; closing wider.ztk
record_told wider.ztk "  numbers  17000000-18199999" "  cap      $cap steps"
# A record given that leaves a stored class without a member refuses c, naming a class of
# the file that has no member from 18000000 to 18000999.
run c range-1.ztk narrow.ztk 18000000-18000999 cap=$cap
! told '^Wrote' && [ ! -e narrow.ztk ] || fail "c to a record that leaves classes out wrote narrow.ztk"
named=$(sed -n 's/^Cannot convert "range-1.ztk" with the search record given: its class of \([0-9]*\) (the smallest member) has no member within it\. Nothing was written\.$/\1/p' console.txt)
awk -v named="$named" "$smallest_awk"'
  { stored[smallest($0)] = 1 }
  END {
    for (n = 18000000; n <= 18000999; ++n) if (smallest(n "") == named) exit 1
    exit !(named in stored)
  }' found-1.txt || fail "c to a narrower record: \"$named\" is no class of range-1.ztk without a member within: $(cat console.txt)"
run s range-1.ztk standard.ztk; closing standard.ztk
told '^The search record of "range-1.ztk" was dropped: the standard form has no room for one\.$' ||
  fail "s does not tell the record dropped: $(cat console.txt)"

# ---- A file with a record combined with one without ----
run a found-1.txt plain.ztk; closing plain.ztk
# d writes the classes whatever the record.
run d plain.ztk classes-plain.txt; told '^Wrote ([0-9]+) / \1 Lychrels to "classes-plain.txt"$' || fail "d of plain.ztk"
run d range-1.ztk classes-recorded.txt
told '^Wrote ([0-9]+) / \1 Lychrels to "classes-recorded.txt"$' || fail "d of range-1.ztk: $(cat console.txt)"
same "d of range-1.ztk and of the same classes without a record" classes-plain.txt classes-recorded.txt
run m range-2.ztk plain.ztk mixed.ztk; closing mixed.ztk
told '^"plain.ztk" has no search record \("range-2.ztk" has one\): "mixed.ztk" has none' ||
  fail "m of files with and without a record does not say so: $(cat console.txt)"
run l mixed.ztk
! told '^Search record:' || fail "mixed.ztk has a record: $(cat console.txt)"

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed (in $work)"
  exit 1
fi
echo "every check passed"
