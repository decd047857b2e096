# Helpers of the real-window runs, sourced by window_run.sh, window_font.sh,
# window_movie.sh, window_signal.sh, window_activation.sh and
# tests/desktop/mode_click.sh. They read the caller's $app (the program's pid), $win (the
# game window), $top (the stage's top in the window) and $tmp (a scratch
# folder); still and the callers' waits leave the last difference in $moved.

# window_x_start ARGS...: the tools a run needs are there (else a skip,
# status 77), and the run goes on under bash on an X server of its own
# (tests/desktop/run-xvfb.sh starts it and checks it is ours).
window_x_start() {
  for tool in bash Xvfb xdotool import compare convert identify; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  if [ -z "${QZ_WINDOW_RUN_X:-}" ]; then
    QZ_WINDOW_RUN_X=1 exec bash "$(dirname "$0")/../desktop/run-xvfb.sh" 1280x1024 bash "$0" "$@"
  fi
}

alive() { kill -0 "$app" 2>/dev/null; }
# app_start_commanded PROGRAM DEMO: the program of the commanded runs
# (coralqz_window) on the demo, its settings in $tmp/home, its stdout and
# stderr in $tmp/out.log, its pid in $app; a "command N" line written to fd 3
# posts WM_COMMAND N to its main window.
app_start_commanded() {
  mkdir -p "$tmp/home"
  mkfifo "$tmp/commands"
  CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=dummy "$1" "$2" <"$tmp/commands" >"$tmp/out.log" 2>&1 &
  app=$!
  exec 3>"$tmp/commands"
}
# now_ms: a clock for the bounds.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# until_ok SECONDS CMD...: waits for CMD to succeed.
until_ok() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  while [ "$(now_ms)" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# wm_start: openbox, its pid in $wm, back once it has taken the screen: a
# window mapped while it is still starting up can stay unmanaged and
# unmapped. Calls the caller's fail when it does not.
wm_start() {
  openbox >"$tmp/wm.log" 2>&1 &
  wm=$!
  end=$(($(now_ms) + 20000))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$wm" 2>/dev/null || fail "openbox ended at its start: $(cat "$tmp/wm.log")"
    [ "$(now_ms)" -lt "$end" ] || fail "openbox did not take the screen within 20 s"
    sleep 0.05
  done
}

# place: "X Y W H" of the window $win on the screen. The corner is xwininfo's
# absolute one: under a window manager xdotool's Position adds the frame's
# offset once more (20 pixels low below openbox's title bar).
place() {
  xwininfo -id "$win" 2>/dev/null | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { if (w == "") exit 1; print x, y, w, h }'
}

# window SECONDS NAME: waits for a mapped window named NAME; its id.
window() {
  end=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    w=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | tail -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    alive || return 1
    sleep 0.05
  done
  return 1
}
# game_window: waits (60 s) for the game's window, its id in $win, and for
# its stage, whose top in the window (below the menu bar) is then in $top;
# calls the caller's fail when either does not come.
game_window() {
  local title
  title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253') # the game's title starts so
  win=$(window 60 "^$title") || fail "the game window did not appear"
  end=$(($(now_ms) + 60000))
  top=-1
  while [ "$top" -lt 0 ] && [ "$(now_ms)" -lt "$end" ] && alive; do
    shot "$tmp/a.png" && top=$(($(identify -format %h "$tmp/a.png" 2>/dev/null || echo 0) - 600))
    [ "$top" -ge 0 ] || sleep 0.1
  done
  [ "$top" -ge 0 ] || fail "the window never showed its stage"
}
# shot FILE: the window's picture now.
shot() { import -window "$win" "$1" 2>/dev/null; }
# stage FILE OUT: the 800 x 600 stage of a window picture (below the bar).
stage() { convert "$1" -crop "800x600+0+$top" +repage "$2"; }
# differ A B: how many pixels of two pictures differ.
differ() {
  d=$(compare -metric AE "$1" "$2" null: 2>&1)
  echo "${d%% *}"
}

# still SECONDS: waits until the stage stops changing (the text has typed
# out: three looks in a row that differ in fewer pixels than a few glyphs,
# which leaves the click mark's animation); the last look is $tmp/still.png.
still() {
  end=$(($(now_ms) + $1 * 1000))
  shot "$tmp/a.png" && stage "$tmp/a.png" "$tmp/still.png"
  calm=0
  while [ "$(now_ms)" -lt "$end" ] && alive; do
    sleep 0.3
    shot "$tmp/a.png" && stage "$tmp/a.png" "$tmp/b.png"
    moved=$(differ "$tmp/still.png" "$tmp/b.png")
    mv "$tmp/b.png" "$tmp/still.png"
    if [ "${moved:-999999}" -lt 800 ] 2>/dev/null; then
      calm=$((calm + 1))
      [ $calm -ge 3 ] && return 0
    else
      calm=0
    fi
  done
  return 1
}

# ended SECONDS: waits for the program to end; false while it still runs,
# else its exit status is in $status.
ended() {
  end=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt "$end" ] && alive; do sleep 0.05; done
  alive && return 1
  wait "$app"
  status=$?
  app=""
  return 0
}

# click X Y: one click at a point of the stage.
click() { xdotool mousemove --window "$win" "$1" $((top + $2)) click 1; }

# menu_up: the select menu is on the screen: the demo's header band
# ("モード選択" in white on dark blue) over the top of the stage.
menu_up() {
  shot "$tmp/a.png" || return 1
  px=$(convert "$tmp/a.png" -crop "800x1+0+$((top + 2))" +repage -format '%[fx:maxima.r*255]' info: 2>/dev/null)
  tx=$(convert "$tmp/a.png" -crop "200x40+300+$((top + 25))" +repage -format '%[fx:maxima.r*255]' info: 2>/dev/null)
  [ "${px%.*}" -lt 60 ] 2>/dev/null && [ "${tx%.*}" -gt 200 ] 2>/dev/null
}

# changed SECONDS [PIXELS]: waits until the stage differs from
# $tmp/still.png in more than PIXELS pixels (100000 unless given: another
# screen); the count seen is in $moved.
changed() {
  end=$(($(now_ms) + $1 * 1000))
  moved=0
  while [ "$(now_ms)" -lt "$end" ] && alive; do
    shot "$tmp/a.png" && stage "$tmp/a.png" "$tmp/b.png"
    moved=$(differ "$tmp/still.png" "$tmp/b.png")
    [ "${moved:-0}" -gt "${2:-100000}" ] 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
