// wpad
