#!/usr/bin/env bash
# Sustained frames per second of the viewer window: a host on the synthetic screen (30 frames a
# second) and `baglan` on it in a private Xvfb; the window title's "· N kare/sn" is read once a
# second for SURE seconds (default 15), after the first five.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=build/uygulama/norvu-connect
SURE=${SURE:-15}
K=$(mktemp -d)
cocuklar=()
bitir() { for p in "${cocuklar[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$K"; }
trap bitir EXIT
Xvfb :91 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
cocuklar+=($!)
sleep 1
export DISPLAY=:91
LOCALAPPDATA="$K/h" "$PROGRAM" host --sentetik --sinama --port 0 --sunucu-yok >"$K/host.log" 2>&1 &
cocuklar+=($!)
for _ in $(seq 100); do grep -q '^Bağlantı bekleniyor' "$K/host.log" && break; sleep 0.1; done
PORT=$(grep '^  Adres  : ' "$K/host.log" | sed -E 's/.*:([0-9]+)$/\1/')
SIFRE=$(grep '^  Şifre  : ' "$K/host.log" | sed -E 's/^  Şifre  : //')
LOCALAPPDATA="$K/v" "$PROGRAM" baglan "127.0.0.1:$PORT" --sifre "$SIFRE" --sunucu-yok >"$K/v.log" 2>&1 &
IZLEYICI=$!
cocuklar+=($IZLEYICI)
sleep 5
T0=$(awk '{print $14+$15}' /proc/$IZLEYICI/stat)
for _ in $(seq "$SURE"); do
  sleep 1
  xprop -root _NET_CLIENT_LIST >/dev/null 2>&1 || true
  xwininfo -root -tree | grep -o '[0-9]* kare/sn' | head -n1
done
T1=$(awk '{print $14+$15}' /proc/$IZLEYICI/stat)
echo "görüntüleyici CPU: $(( (T1 - T0) * 1000 / $(getconf CLK_TCK) / SURE )) ms/sn"
