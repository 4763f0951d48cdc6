"""Where things stand in the exported status menu, as a panel numbers its
top-level items: the program's fixed layout of 95 items."""

STATUS_MENU_ITEMS = 95
LOCK_ALL, UNLOCK_ALL, LOCK_SPECIFIC_SEPARATOR, LOCK_SPECIFIC = 1, 2, 3, 4
FIRST_MIC_ROW = 5
MIC_ROW_COUNT = 30
MIC_ROWS = slice(FIRST_MIC_ROW, FIRST_MIC_ROW + MIC_ROW_COUNT)
OTHER_MIC_SEPARATOR, OTHER_MIC_HEADER = 35, 36
LOG_ROWS = slice(69, 79)
# A row's submenu: two note lines, a separator, "Locked", "Unlocked".
LOCKED_ITEM, UNLOCKED_ITEM = 3, 4


def mic_titles(root):
    return [node.label for node in root.children[MIC_ROWS] if node.visible]


def log_texts(root):
    """The shown log rows without their time stamps, newest first."""
    return [node.label.rsplit(" - ", 1)[0] for node in root.children[LOG_ROWS] if node.visible]
