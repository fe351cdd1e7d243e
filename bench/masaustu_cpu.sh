#!/usr/bin/env bash
# CPU of a session on a real X desktop: a host on a 1280×720 Xvfb and the viewer window `baglan`
# on a second, 1280×830 Xvfb (so the picture is shown at 1:1), connected through a UDP relay on
# loopback that counts the bytes. Three phases of SURE seconds each (default 15):
#   metin   a full-screen xterm printing 40 numbered lines a second
#   bos     nothing changes on either screen
#   resim   four full-screen pictures shown in turn, 4 a second (feh)
# Per phase: CPU seconds of the host, the viewer and both X servers (/proc/PID/stat), bytes each
# way, updates a second (the host's trace), the viewer's latency from the unit's time to its
# presentation (its trace), and the 1-minute load. Run by hand, never by CI:
#   bash bench/masaustu_cpu.sh
# PROFIL=FOLDER also records each phase of the host and the viewer with perf into FOLDER
# (PHASE-host.data, PHASE-izleyici.data; perf may need kernel.perf_event_paranoid lowered),
# sampling PERF_HZ times a second (default 499). IPLIKLER=1 adds the host's and the viewer's CPU
# seconds per thread name for each phase, and their context switches.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${PROGRAM:-build/uygulama/norvu-connect}
SURE=${SURE:-15}
HOST_EKRANI=${HOST_EKRANI:-:94}
IZLEYICI_EKRANI=${IZLEYICI_EKRANI:-:95}
K=$(mktemp -d)
cocuklar=()
bitir() { for p in "${cocuklar[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$K"; }
trap bitir EXIT
TIK=$(getconf CLK_TCK)

Xvfb "$HOST_EKRANI" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XHOST=$!
cocuklar+=($XHOST)
Xvfb "$IZLEYICI_EKRANI" -screen 0 1280x830x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XIZLEYICI=$!
cocuklar+=($XIZLEYICI)

# Four photo-like pictures: smooth colour fields with waves and a little grain.
/usr/bin/python3 - "$K" <<'PY'
import math, random, sys
W, H = 1280, 720
for n in range(4):
    r = random.Random(n)
    fx, fy, faz = 0.004 + 0.003 * n, 0.006 + 0.002 * n, n * 1.3
    dalga = [int(60 * math.sin(x * fx + faz)) for x in range(W)]
    b = bytearray(b"P6 %d %d 255\n" % (W, H))
    for y in range(H):
        dy = int(50 * math.sin(y * fy - faz))
        g0 = (y * 200) // H
        satir = bytearray(3 * W)
        for x in range(W):
            t = dalga[x] + dy + r.randrange(-6, 7)
            satir[3 * x] = max(0, min(255, 90 + (x * 120) // W + t))
            satir[3 * x + 1] = max(0, min(255, 40 + g0 + t // 2))
            satir[3 * x + 2] = max(0, min(255, 160 - g0 // 2 - t))
        b += satir
    open(f"{sys.argv[1]}/resim{n}.ppm", "wb").write(b)
PY
sleep 0.5

# The printer: 40 numbered lines a second until its stop file appears.
cat >"$K/yazici.sh" <<'SH'
i=0
while [ ! -e "$1" ]; do
  i=$((i + 1))
  printf '%06d  Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore %s\n' "$i" "$(date +%T.%N)"
  sleep 0.025
done
SH
DISPLAY=$HOST_EKRANI xterm -fa "DejaVu Sans Mono" -fs 9 -geometry 160x48+0+0 -bw 0 -e bash "$K/yazici.sh" "$K/yazici_dur" &
XTERM=$!
cocuklar+=($XTERM)

DISPLAY=$HOST_EKRANI NORVU_IZ=1 LOCALAPPDATA="$K/h" "$PROGRAM" host --sinama --port 0 --sunucu-yok >"$K/host.log" 2>&1 &
HOST=$!
cocuklar+=($HOST)
for _ in $(seq 100); do grep -q '^Bağlantı bekleniyor' "$K/host.log" && break; sleep 0.1; done
PORT=$(grep '^  Adres  : ' "$K/host.log" | sed -E 's/.*:([0-9]+)$/\1/')
SIFRE=$(grep '^  Şifre  : ' "$K/host.log" | sed -E 's/^  Şifre  : //')

/usr/bin/python3 bench/sayan_aktarici.py "$PORT" "$K/baytlar" >"$K/aktarici.port" &
cocuklar+=($!)
for _ in $(seq 50); do [ -s "$K/aktarici.port" ] && break; sleep 0.1; done
APORT=$(head -n1 "$K/aktarici.port")

printf '%s\n' "$SIFRE" | DISPLAY=$IZLEYICI_EKRANI NORVU_IZ=1 LOCALAPPDATA="$K/v" \
  "$PROGRAM" baglan "127.0.0.1:$APORT" --sifre-stdin --sunucu-yok >"$K/v.log" 2>&1 &
IZLEYICI=$!
cocuklar+=($IZLEYICI)
for _ in $(seq 100); do grep -q '^@baglandi' "$K/v.log" && break; sleep 0.1; done
grep -q '^@baglandi' "$K/v.log" || { echo "görüntüleyici bağlanamadı"; cat "$K"/*.log; exit 1; }
sleep 3

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# "name ticks" per thread of a process, and "csw voluntary+involuntary" summed over its threads.
iplikler() {
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    sed -E 's/^[0-9]+ \((.*)\) [A-Za-z] (.*)$/\1\t\2/' "$t/stat" | awk -F'\t' '{ split($2, f, " "); print $1 "\t" f[11] + f[12] }'
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print "csw\t" n }' "$t/status"
  done 2>/dev/null | awk -F'\t' '{ s[$1] += $2 } END { for (k in s) print k "\t" s[k] }'
}
# One line of per-thread CPU seconds and context switches between two readings of iplikler.
iplik_farki() {
  # Threads that ended within the phase are missing from the second reading: only deltas >= 0.
  { printf '%s\n' "$2" | sed 's/^/0\t/'; printf '%s\n' "$3" | sed 's/^/1\t/'; } |
    awk -F'\t' -v tik="$TIK" -v kim="$1" '{ v[$1, $2] = $3; ad[$2] = 1 }
      END { printf "       %s:", kim; for (k in ad) { d = v[1, k] - v[0, k]; if (d < 0) continue
            if (k == "csw") printf " csw=%d", d; else printf " %s=%.2f", k, d / tik }; printf "\n" }'
}
baytlar() { cat "$K/baytlar" 2>/dev/null || echo "0 0"; }
satirlar() { wc -l <"$1"; }

printf '%-6s %7s %9s %8s %11s %9s %9s %8s %9s %6s\n' evre host_s izleyici_s xhost_s xizleyici_s \
  yukari_kb asagi_kb gunc/sn gecikme_ms yuk
evre() {
  local ad=$1
  local h0 i0 x0 y0 b0 hs0 vs0 h1 i1 x1 y1 b1 hs1 vs1
  h0=$(cpu "$HOST") i0=$(cpu "$IZLEYICI") x0=$(cpu "$XHOST") y0=$(cpu "$XIZLEYICI")
  b0=$(baytlar) hs0=$(satirlar "$K/host.log") vs0=$(satirlar "$K/v.log")
  local ip0="" iv0=""
  [ -n "${IPLIKLER:-}" ] && ip0=$(iplikler "$HOST") iv0=$(iplikler "$IZLEYICI")
  local perfler=()
  if [ -n "${PROFIL:-}" ]; then
    mkdir -p "$PROFIL"
    perf record -q -g -F "${PERF_HZ:-499}" -p "$HOST" -o "$PROFIL/$ad-host.data" >/dev/null 2>&1 &
    perfler+=($!)
    perf record -q -g -F "${PERF_HZ:-499}" -p "$IZLEYICI" -o "$PROFIL/$ad-izleyici.data" >/dev/null 2>&1 &
    perfler+=($!)
  fi
  sleep "$SURE"
  for p in "${perfler[@]}"; do kill -INT "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  h1=$(cpu "$HOST") i1=$(cpu "$IZLEYICI") x1=$(cpu "$XHOST") y1=$(cpu "$XIZLEYICI")
  b1=$(baytlar) hs1=$(satirlar "$K/host.log") vs1=$(satirlar "$K/v.log")
  local ip1="" iv1=""
  [ -n "${IPLIKLER:-}" ] && ip1=$(iplikler "$HOST") iv1=$(iplikler "$IZLEYICI")
  kill -0 "$HOST" 2>/dev/null && kill -0 "$IZLEYICI" 2>/dev/null || { echo "bir süreç bitti"; cat "$K"/*.log; exit 1; }
  # Updates from the host's once-a-second trace lines of this phase (tiles and video alike).
  local gunc gec
  gunc=$(sed -n "$((hs0 + 1)),${hs1}p" "$K/host.log" |
    awk -v s="$SURE" '/^\[iz-karo\]/ { for (i = 1; i < NF; i++) if ($(i+1) == "güncelleme") n += $i }
                      /^\[iz\] / { for (i = 1; i < NF; i++) if ($(i+1) == "kare") n += $i }
                      END { printf "%.1f", n / s }')
  gec=$(sed -n "$((vs0 + 1)),${vs1}p" "$K/v.log" |
    awk '/^\[iz-pencere\]/ { for (i = 1; i < NF; i++) if ($i == "ort") { t += $(i+1) * $2; n += $2 } }
         END { if (n) printf "%.1f", t / n; else printf "-" }')
  awk -v ad="$ad" -v tik="$TIK" -v h="$((h1 - h0))" -v i="$((i1 - i0))" -v x="$((x1 - x0))" -v y="$((y1 - y0))" \
    -v b0="$b0" -v b1="$b1" -v gunc="$gunc" -v gec="$gec" -v yuk="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
      split(b0, a, " "); split(b1, b, " ")
      printf "%-6s %7.2f %9.2f %8.2f %11.2f %9.0f %9.0f %8s %9s %6s\n", ad, h / tik, i / tik, x / tik, y / tik,
        (b[1] - a[1]) / 1024, (b[2] - a[2]) / 1024, gunc, gec, yuk }'
  if [ -n "${IPLIKLER:-}" ]; then
    iplik_farki host "$ip0" "$ip1"
    iplik_farki izleyici "$iv0" "$iv1"
  fi
}

evre metin
touch "$K/yazici_dur"
sleep 3
evre bos
DISPLAY=$HOST_EKRANI feh -x -g 1280x720+0+0 -Z -D 0.25 "$K"/resim*.ppm >/dev/null 2>&1 &
cocuklar+=($!)
sleep 2
evre resim
