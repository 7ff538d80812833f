-- GET of a kept run of yesterday's board, the ranks 1 to 100 in turn, as
-- players watching the day's best would ask for them.
local board = os.getenv("QL_BOARD")
local rank = 0
request = function()
  rank = rank % 100 + 1
  return wrk.format("GET", "/api/run?game=quellmark&board=" .. board .. "&rank=" .. rank)
end
