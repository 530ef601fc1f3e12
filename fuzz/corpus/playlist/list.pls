[playlist]
NumberOfEntries=2
File1=\Storage Card\MUSIC\a.mp3
Title1=A
Length1=5
File2=..\b.wma
Version=2
