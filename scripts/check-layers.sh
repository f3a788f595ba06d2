#!/usr/bin/env bash
# Fails on an include that runs against the layers: game code that includes platform/, server/,
# common/ or SDL and the network and database libraries; platform/ that includes game code;
# server/ that includes platform/, services/ or game code; a game folder that includes one of
# its own line or above in scripts/layers.txt; the match model that includes anything of the
# project; and any circle of includes between folders. Prints every such include.
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
cd "$root"

# Known circles that are being taken apart. Each pair may include each other until then;
# remove the line with the fix.
allowed=()

dirs=()
for d in */; do
  d="${d%/}"
  case "$d" in build | build-* | tests | bench | fuzz | scripts | docs) continue ;; esac
  dirs+=("$d")
done

edges="$(mktemp)"
trap 'rm -f "$edges" "$edges.loop"' EXIT

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${dirs[@]}" |
  awk -v edgefile="$edges" -v layers=scripts/layers.txt -v allowed="${allowed[*]}" '
    function unit(path,   p, n) {
      n = split(path, p, "/")
      if (p[1] == "platform" || p[1] == "server" || p[1] == "common" || p[1] == "apps") return n > 2 ? p[1] "/" p[2] : p[1]
      return p[1]
    }
    function top(u,   p) { split(u, p, "/"); return p[1] }
    function bad(what) { print file ":" line ": includes " inc " (" what ")"; failed = 1 }
    BEGIN {
      while ((getline l < layers) > 0) {
        sub(/#.*/, "", l)
        n = split(l, w, /[[:space:]]+/)
        used = 0
        for (i = 1; i <= n; i++) if (w[i] != "") { rank[w[i]] = lines; used = 1 }
        if (used) lines++
      }
      n = split(allowed, a, /[[:space:]]+/)
      for (i = 1; i + 1 <= n; i += 2) { ok[a[i] " " a[i + 1]] = 1; ok[a[i + 1] " " a[i]] = 1 }
    }
    {
      colon1 = index($0, ":"); file = substr($0, 1, colon1 - 1); rest = substr($0, colon1 + 1)
      colon2 = index(rest, ":"); line = substr(rest, 1, colon2 - 1); text = substr(rest, colon2 + 1)
      from = unit(file); kind = top(from)
      if (kind != "platform" && kind != "server" && kind != "common" && kind != "apps" && kind != "services" && !(kind in rank)) {
        if (!(kind in unplaced)) { print kind "/: a folder of code that scripts/layers.txt does not place"; unplaced[kind] = 1; failed = 1 }
        next
      }
      if (match(text, /<[^>]+>/)) {
        inc = substr(text, RSTART, RLENGTH)
        if ((kind in rank) && inc ~ /^<(SDL|enet\/|httplib|sqlite3|libpq|hiredis)/) bad("game code reaches the device only through services/")
        next
      }
      if (!match(text, /"[^"]+"/)) next
      inc = substr(text, RSTART, RLENGTH); path = substr(inc, 2, RLENGTH - 2)
      if (path ~ /\.\.\//) { bad("includes name a path from the repository root"); next }
      if (path !~ /\//) next  # beside the including file
      to = unit(path); tkind = top(to)
      if (to == from) next
      if (kind in rank) {
        if (kind == "model") bad("the match model uses the standard library alone")
        else if (tkind == "services") ;
        else if (!(tkind in rank)) bad("game code may use services/ and lower game folders only")
        else if (rank[tkind] >= rank[kind] && !((kind " " tkind) in ok)) bad(tkind "/ is not below " kind "/ in scripts/layers.txt")
      } else if (kind == "platform") {
        if (tkind in rank) bad("platform/ implements services/ and includes no game code")
      } else if (kind == "server") {
        if (tkind != "server" && tkind != "common") bad("server/ uses server/ and common/ only")
      } else if (kind == "common") {
        if (tkind != "common") bad("common/ uses common/ and packages only")
      } else if (kind == "services") {
        if (tkind != "services" && tkind != "common") bad("services/ uses common/ only")
      }
      if (!((from " " to) in ok)) edges[from " " to] = 1
    }
    END {
      for (e in edges) print e > edgefile
      exit failed
    }' && status=0 || status=$?
# tsort names the folders of a circle, one a line, after its first line.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "a circle of includes between folders: $(sed -n '2,$s/^tsort: //p' "$edges.loop" | paste -sd' ')"
  status=1
fi
exit "$status"
