# The credits cases' document (a lib section copies this file into the game
# folder): credits.sdc from the styles and the first blocks given, as JSON
# lists without their brackets, then ten one-letter title lines so that there
# is something to scroll to.
# usage: bash credits_sdc.sh STYLES BLOCKS
filler=$(printf ', {"style": 0, "text": "A"}%.0s' $(seq 10))
printf '{"styles": [%s],\n "sections": [{"speed": 0.0, "blocks": [%s%s]}]}\n' "$1" "$2" "$filler" > credits.json
python3 "$RIRA_SOURCE_DIR/game/tests/gamedata_writer.py" sdc credits.json credits.sdc
