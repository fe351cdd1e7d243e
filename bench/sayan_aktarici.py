#!/usr/bin/python3
# A UDP relay for one viewer that counts the bytes each way: listens on 127.0.0.1 (port printed
# on the first line), forwards to 127.0.0.1:HEDEF_PORT, and rewrites SAYAC_DOSYASI twice a second
# with "viewer_to_host host_to_viewer".
import os
import select
import socket
import sys
import time

hedef = ("127.0.0.1", int(sys.argv[1]))
sayac_dosyasi = sys.argv[2]

dinleyen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
dinleyen.bind(("127.0.0.1", 0))
giden = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
giden.connect(hedef)
print(dinleyen.getsockname()[1], flush=True)

istemci = None
yukari = asagi = 0
son_yazim = 0.0
while True:
    hazir, _, _ = select.select([dinleyen, giden], [], [], 0.5)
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
    simdi = time.monotonic()
    if simdi - son_yazim >= 0.5:
        son_yazim = simdi
        gecici = sayac_dosyasi + ".yeni"
        with open(gecici, "w") as f:
            f.write(f"{yukari} {asagi}\n")
        os.replace(gecici, sayac_dosyasi)
