[Window][Debug##Default]
Pos=60,60
Size=400,400
Collapsed=0

