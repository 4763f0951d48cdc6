"""What the end-to-end, endurance, benchmark and package tests stand on: a
headless desktop session (harness), stand-ins for the desktop's other parts
(desktop_fakes) and where things are in the status menu (menu_layout).

The build puts the folder above this package on PYTHONPATH for every test it
runs; from a shell: PYTHONPATH=tests python3 -m unittest ..."""
