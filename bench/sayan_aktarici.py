#!/usr/bin/python3
# A relay for one viewer that counts the bytes each way: listens on 127.0.0.1 (port printed on
# the first line) and forwards to 127.0.0.1:HEDEF_PORT, over UDP (default) or TCP (--tcp, one
# connection at a time). It rewrites SAYAC_DOSYASI twice a second with
# "viewer_to_host host_to_viewer", and with SANIYE_DOSYASI it appends at each whole second of the
# wall clock (Python's time.time()) the line "second viewer_to_host host_to_viewer" with the
# totals at that moment, so that bytes can be split by phases that start on whole seconds.
#
# usage: sayan_aktarici.py [--tcp] HEDEF_PORT SAYAC_DOSYASI [SANIYE_DOSYASI]
import math
import os
import select
import socket
import sys
import time

argv = sys.argv[1:]
tcp = bool(argv) and argv[0] == "--tcp"
if tcp:
    argv = argv[1:]
hedef = ("127.0.0.1", int(argv[0]))
sayac_dosyasi = argv[1]
saniye = open(argv[2], "a", buffering=1) if len(argv) > 2 else None

yukari = asagi = 0
son_yazim = 0.0
siradaki_saniye = math.floor(time.time()) + 1


def yaz():
    global son_yazim, siradaki_saniye
    simdi = time.monotonic()
    if simdi - son_yazim >= 0.5:
        son_yazim = simdi
        gecici = sayac_dosyasi + ".yeni"
        with open(gecici, "w") as f:
            f.write(f"{yukari} {asagi}\n")
        os.replace(gecici, sayac_dosyasi)
    if saniye and time.time() >= siradaki_saniye:
        saniye.write(f"{siradaki_saniye} {yukari} {asagi}\n")
        siradaki_saniye = math.floor(time.time()) + 1


def bekleme():
    # Until the next whole second, so that its line is written on time.
    return max(0.0, min(0.5, siradaki_saniye - time.time())) if saniye else 0.5


if not tcp:
    dinleyen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dinleyen.bind(("127.0.0.1", 0))
    giden = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    giden.connect(hedef)
    print(dinleyen.getsockname()[1], flush=True)
    istemci = None
    while True:
        hazir, _, _ = select.select([dinleyen, giden], [], [], bekleme())
        for s in hazir:
            if s is dinleyen:
                veri, adres = dinleyen.recvfrom(65536)
                istemci = adres
                yukari += len(veri)
                giden.send(veri)
            else:
                veri = giden.recv(65536)
                asagi += len(veri)
                if istemci:
                    dinleyen.sendto(veri, istemci)
        yaz()
else:
    dinleyen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    dinleyen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    dinleyen.bind(("127.0.0.1", 0))
    dinleyen.listen(1)
    print(dinleyen.getsockname()[1], flush=True)
    istemci = giden = None
    while True:
        izlenen = [istemci, giden] if istemci else [dinleyen]
        hazir, _, _ = select.select(izlenen, [], [], bekleme())
        for s in hazir:
            if s is dinleyen:
                istemci, _ = dinleyen.accept()
                giden = socket.create_connection(hedef)
                continue
            veri = s.recv(262144)
            if not veri:
                istemci.close()
                giden.close()
                istemci = giden = None
                break
            if s is istemci:
                yukari += len(veri)
                giden.sendall(veri)
            else:
                asagi += len(veri)
                istemci.sendall(veri)
        yaz()
