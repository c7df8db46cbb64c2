--[[file: Data/Scripts/main.lua]]
RIRAFoo.extend("RIRABar", function(interface, class, superInterface, superClass)
	function interface.barHello(self) print("bar from " .. self:getClassName()) end
	function class.describe() return "a " .. superClass.getClassName() .. " that says bar" end
end)
local bar = RIRABar.new()
bar:barHello()
bar:instanceHello()
print(RIRABar.describe(), bar:getClass() == RIRABar, RIRABar.getClassName(), tostring(bar):match("<(.-)>$"))
print(RIRAFoo.new().barHello, RIRAFoo.getClassName())

local one, two = RIRAFoo.new(), RIRAFoo.new()
one:setInterface({ instanceHello = function() print("one's own hello") end })
one:instanceHello()
two:instanceHello()

RIRAFooMgr.extend("RIRABarMgr", function(class, superClass)
	function class.louder() superClass.singletonHello() print("!") end
end)
RIRABarMgr.louder()
print(RIRABarMgr.getClassName(), RIRAFooMgr.getClassName(), RIRAFooMgr.louder)
--[[expect]]
bar from RIRABar
Hello from RIRAFoo instance!
a RIRAFoo that says bar	true	RIRABar	RIRABar
nil	RIRAFoo
one's own hello
Hello from RIRAFoo instance!
RIRAFooMgr singleton foo!
!
RIRABarMgr	RIRAFooMgr	nil
